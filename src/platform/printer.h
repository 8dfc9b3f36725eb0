// The printer behind DOS handle 4. Bytes written to the handle come here one write at a time;
// a commit of the handle ends the print job. Live, a job goes to the system print spooler (the
// `lp` command) as it is written, or is appended to a file named by the CORVANE_PRINTER
// setting; without either the bytes are dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class Printer {
 public:
  virtual ~Printer() = default;
  // Takes up to count bytes of the present job; done receives how many were taken. DOS result.
  virtual std::uint16_t Write(const void* bytes, std::uint32_t count, std::uint32_t& done) = 0;
  // Ends the present job: what was written since the last end goes out as one printout.
  virtual std::uint16_t EndJob() = 0;
};

// Takes every byte and prints nothing.
class DiscardPrinter final : public Printer {
 public:
  std::uint16_t Write(const void* bytes, std::uint32_t count, std::uint32_t& done) override;
  std::uint16_t EndJob() override;
};

// Appends each job to a host file (or writes it to a device); the file is opened at a job's
// first byte, without waiting (a FIFO that no one reads fails the job), and closed at its end.
class FilePrinter final : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;
  std::uint16_t Write(const void* bytes, std::uint32_t count, std::uint32_t& done) override;
  std::uint16_t EndJob() override;

 private:
  std::string path_;
  int fd_ = -1;
  bool job_failed_ = false;  // the file could not be opened for this job
};

// Streams each job into a print spooler command started at the job's first byte (`lp -s`,
// reading the job from its standard input; its own output goes to /dev/null). A spooler that
// ends early fails the rest of the job's writes; it never stops the program.
class SpoolerPrinter final : public Printer {
 public:
  explicit SpoolerPrinter(std::string command_path) : command_path_(std::move(command_path)) {}
  ~SpoolerPrinter() override;
  SpoolerPrinter(const SpoolerPrinter&) = delete;
  SpoolerPrinter& operator=(const SpoolerPrinter&) = delete;
  std::uint16_t Write(const void* bytes, std::uint32_t count, std::uint32_t& done) override;
  std::uint16_t EndJob() override;

 private:
  bool StartJob();
  void ReapFinished();

  std::string command_path_;
  int socket_fd_ = -1;           // the job's stream to the spooler, while a job is open
  bool job_failed_ = false;      // the spooler could not be started or stopped reading
  std::vector<pid_t> spoolers_;  // spoolers started and not yet seen to exit
};

// The live printer: a FilePrinter when printer_setting (CORVANE_PRINTER) names a path, else a
// SpoolerPrinter when an executable `lp` is found in search_path (PATH), else a DiscardPrinter.
std::unique_ptr<Printer> MakePrinter(std::string_view printer_setting,
                                     std::string_view search_path);

}  // namespace corvane
