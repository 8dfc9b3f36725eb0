#include "dos/uart.h"

namespace corvane::dos {

namespace {
constexpr std::uint32_t kUartClock = 115200;  // 1.8432 MHz / 16
}

Uart::Uart(SerialLink& link) : link_(link) { ApplyLine(); }

int Uart::trigger() const {
  static constexpr int kTriggers[] = {1, 4, 8, 14};
  return fifo_enabled() ? kTriggers[fcr_ >> 6] : 1;
}

std::uint8_t Uart::ModemLines() {
  if (mcr_ & 0x10) {  // loopback: RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD
    return static_cast<std::uint8_t>(((mcr_ & 0x02) ? 0x10 : 0) | ((mcr_ & 0x01) ? 0x20 : 0) |
                                     ((mcr_ & 0x04) ? 0x40 : 0) | ((mcr_ & 0x08) ? 0x80 : 0));
  }
  return link_.ModemStatus();
}

void Uart::ApplyLine() {
  LineSettings line;
  line.baud = kUartClock / (divisor_ == 0 ? 1u : divisor_);
  line.data_bits = 5 + (lcr_ & 0x03);
  line.stop_bits = (lcr_ & 0x04) ? 2 : 1;
  static constexpr char kParities[] = {'O', 'E', 'M', 'S'};
  line.parity = (lcr_ & 0x08) ? kParities[(lcr_ >> 4) & 3] : 'N';
  line_ = line;
  link_.SetLine(line, divisor_, lcr_);
}

void Uart::Fill() {
  const bool loop = mcr_ & 0x10;
  const int before = rx_count_;
  while (rx_count_ < rx_capacity() && !loop) {
    if (ahead_at_ == ahead_count_) {
      ahead_at_ = 0;
      ahead_count_ = link_.Receive(ahead_.data(), ahead_.size());
      if (ahead_count_ == 0) break;
    }
    rx_[(rx_head_ + rx_count_) % kFifo] = ahead_[ahead_at_++];
    ++rx_count_;
  }
  if (!loop && link_.TakeBreak()) break_seen_ = true;
  // Bytes below the trigger level with no more coming: the character timeout.
  if (rx_count_ > 0 && rx_count_ < trigger() && rx_count_ == before && ahead_at_ == ahead_count_)
    timeout_ = true;
  else if (rx_count_ != before)
    timeout_ = false;
}

void Uart::Transmit() {
  if (tx_count_ == 0) return;
  while (tx_count_ > 0) {
    const std::uint8_t byte = tx_[tx_head_];
    if (mcr_ & 0x10) {
      if (rx_count_ < rx_capacity()) {
        rx_[(rx_head_ + rx_count_) % kFifo] = byte;
        ++rx_count_;
      }
    } else if (!link_.Send(byte)) {
      return;
    }
    tx_head_ = (tx_head_ + 1) % kFifo;
    --tx_count_;
  }
  thre_pending_ = true;
}

void Uart::Update() {
  Transmit();
  // Bytes are taken from the host only once the program can see them (a read of the data or a
  // status, or the receive interrupt on), so that a FIFO reset in its set-up drops none.
  if (ier_ & 0x01) Fill();
  const std::uint8_t lines = ModemLines();
  const std::uint8_t changed = lines ^ msr_lines_;
  if (modem_read_) {
    // CTS, DSR and DCD changes; RI only as it goes off.
    msr_deltas_ |= static_cast<std::uint8_t>(
        ((changed & 0x10) ? 0x01 : 0) | ((changed & 0x20) ? 0x02 : 0) |
        ((changed & msr_lines_ & 0x40) ? 0x04 : 0) | ((changed & 0x80) ? 0x08 : 0));
  }
  msr_lines_ = lines;
  modem_read_ = true;
}

std::uint8_t Uart::Pending() const {
  if ((ier_ & 0x04) && break_seen_) return 0x06;
  if ((ier_ & 0x01) && rx_count_ >= trigger()) return 0x04;
  if ((ier_ & 0x01) && timeout_ && rx_count_ > 0) return 0x0C;
  if ((ier_ & 0x02) && thre_pending_ && tx_count_ == 0) return 0x02;
  if ((ier_ & 0x08) && msr_deltas_) return 0x00;
  return kNoInterrupt;
}

std::uint8_t Uart::In(int offset) {
  Update();
  if (offset == 0 || offset == 2 || offset == 5) Fill();
  const bool dlab = lcr_ & 0x80;
  switch (offset) {
    case 0: {
      if (dlab) return static_cast<std::uint8_t>(divisor_);
      if (rx_count_ == 0) return 0;
      const std::uint8_t byte = rx_[rx_head_];
      rx_head_ = (rx_head_ + 1) % kFifo;
      --rx_count_;
      timeout_ = false;
      Fill();
      return byte;
    }
    case 1:
      return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case 2: {
      const std::uint8_t pending = Pending();
      if (pending == 0x02) thre_pending_ = false;  // reading the cause ends it
      return static_cast<std::uint8_t>(pending | (fifo_enabled() ? 0xC0 : 0));
    }
    case 3:
      return lcr_;
    case 4:
      return mcr_;
    case 5: {
      std::uint8_t lsr = 0;
      if (rx_count_ > 0) lsr |= 0x01;
      if (break_seen_) lsr |= 0x10;
      if (tx_count_ == 0) lsr |= 0x60;  // THR (the FIFO) and the shift register empty
      break_seen_ = false;
      return lsr;
    }
    case 6: {
      const std::uint8_t msr = msr_lines_ | msr_deltas_;
      msr_deltas_ = 0;
      return msr;
    }
    default:
      return scratch_;
  }
}

void Uart::Out(int offset, std::uint8_t value) {
  Update();
  const bool dlab = lcr_ & 0x80;
  switch (offset) {
    case 0:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
        ApplyLine();
        return;
      }
      // A byte written to a full FIFO is lost, as on the chip: the program is meant to wait
      // for THRE; the host is asked to take what waits first.
      Transmit();
      if (tx_count_ >= tx_capacity()) return;
      tx_[(tx_head_ + tx_count_) % kFifo] = value;
      ++tx_count_;
      thre_pending_ = false;
      Transmit();
      return;
    case 1:
      if (dlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        ApplyLine();
        return;
      }
      // Enabling the THR interrupt while the THR is empty requests it at once.
      if ((value & 0x02) && !(ier_ & 0x02) && tx_count_ == 0) thre_pending_ = true;
      ier_ = value & 0x0F;
      return;
    case 2:
      if ((value & 0x01) != (fcr_ & 0x01) || (value & 0x02)) {
        rx_count_ = 0;
        rx_head_ = 0;
        timeout_ = false;
      }
      if ((value & 0x01) != (fcr_ & 0x01) || (value & 0x04)) {
        tx_count_ = 0;
        tx_head_ = 0;
      }
      fcr_ = value & 0xC1;
      return;
    case 3: {
      const bool framing = (value & 0x3F) != (lcr_ & 0x3F);
      const bool break_changed = (value & 0x40) != (lcr_ & 0x40);
      lcr_ = value;
      if (framing) ApplyLine();
      if (break_changed) link_.SetBreak(value & 0x40);
      return;
    }
    case 4:
      if ((value & 0x0F) != (mcr_ & 0x0F)) link_.SetModemControl(value & 0x0F);
      mcr_ = value & 0x1F;
      Update();
      return;
    case 7:
      scratch_ = value;
      return;
    default:
      return;
  }
}

}  // namespace corvane::dos
