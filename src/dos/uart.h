// A serial port's UART, a 16550A (an 8250 while its FIFO is off): the divisor latch and line
// control given to the host line as speed and framing, the FIFO control, line and modem status,
// the modem control lines to the host's, loopback, and the interrupt enable and identification
// registers whose request, gated by OUT2, is the port's IRQ line. Bytes move between the host
// link and the FIFOs only as there is room and as the program looks, so none is lost; the host
// line sets the pace.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host_ports.h"

namespace corvane::dos {

class Uart {
 public:
  explicit Uart(SerialLink& link);

  // The registers at offsets 0-7 from the base port.
  std::uint8_t In(int offset);
  void Out(int offset, std::uint8_t value);

  // Takes what arrived and sends what waits; called at every access and between the program's
  // pieces of work, so that the interrupt line follows the host.
  void Update();
  // The interrupt request as the PC sees it (OUT2 set and a cause pending).
  bool irq_line() const { return (mcr_ & 0x08) && Pending() != kNoInterrupt; }

  const LineSettings& line() const { return line_; }

 private:
  static constexpr std::uint8_t kNoInterrupt = 0x01;
  static constexpr int kFifo = 16;

  bool fifo_enabled() const { return fcr_ & 0x01; }
  int rx_capacity() const { return fifo_enabled() ? kFifo : 1; }
  int tx_capacity() const { return fifo_enabled() ? kFifo : 1; }
  int trigger() const;
  std::uint8_t Pending() const;  // the IIR's low nibble
  std::uint8_t ModemLines();     // MSR high nibble, from the host or the loopback
  void Fill();
  void Transmit();
  void ApplyLine();

  SerialLink& link_;
  LineSettings line_{};
  std::uint16_t divisor_ = 48;  // 2400 baud
  std::uint8_t ier_ = 0, fcr_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0;
  std::uint8_t msr_deltas_ = 0, msr_lines_ = 0;
  bool modem_read_ = false;
  bool thre_pending_ = false;  // the THR-empty interrupt, until IIR is read or THR written
  bool break_seen_ = false;    // LSR BI until read
  // The bytes written that the host has not taken yet (the transmit FIFO, one byte without it).
  std::array<std::uint8_t, kFifo> tx_{};
  int tx_head_ = 0, tx_count_ = 0;
  std::array<std::uint8_t, kFifo> rx_{};
  int rx_head_ = 0, rx_count_ = 0;
  // Bytes taken from the host ahead of the FIFO, so that each check costs no call.
  std::array<std::uint8_t, 1024> ahead_{};
  std::size_t ahead_at_ = 0, ahead_count_ = 0;
  bool timeout_ = false;  // the FIFO holds bytes below its trigger and no more came
};

}  // namespace corvane::dos
