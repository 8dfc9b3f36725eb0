// The printers behind DOS handle 4: the file printer, the spooler printer with a stand-in `lp`,
// the choice among them from the settings, and handle 4 of the DOS files.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_files.h"
#include "support/capture_printer.h"
#include "support/machine_fixture.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::CapturePrinter;
using testing::TempDir;

std::uint16_t Print(Printer& printer, std::string_view bytes) {
  std::uint32_t done = 0;
  return printer.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), done);
}

// A stand-in for the spooler command: each job it is given becomes a file job.<pid> in its
// directory, its arguments go to args, and it talks on its standard output and error as lp
// does.
class FakeSpooler {
 public:
  explicit FakeSpooler(const TempDir& dir, std::string_view body = "") : dir_(dir) {
    dir_.MakeDir("bin");
    dir_.MakeDir("jobs");
    std::string script = "#!/bin/sh\n";
    if (body.empty()) {
      const std::string jobs = dir_ / "jobs";
      script += "echo \"$@\" > '" + dir_ / "args" + "'\n";
      script += "echo 'request id is printer-1 (1 file(s))'\n";
      script += "echo 'lp: a warning' >&2\n";
      const std::string part = "'" + jobs + "/.job.'$$", done = "'" + jobs + "/job.'$$";
      script += "cat > " + part + " && mv " + part + " " + done + "\n";
    } else {
      script += body;
    }
    dir_.Write("bin/lp", script);
    chmod(path().c_str(), 0755);
  }
  std::string path() const { return dir_ / "bin/lp"; }
  std::string bin() const { return dir_ / "bin"; }

  // The jobs finished so far, in no particular order.
  std::vector<std::string> Jobs() const {
    std::vector<std::string> jobs;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "jobs"))
      if (entry.path().filename().string().starts_with("job."))
        jobs.push_back(dir_.Read("jobs/" + entry.path().filename().string()));
    std::sort(jobs.begin(), jobs.end());
    return jobs;
  }
  // Waits (with a deadline) until count jobs are finished.
  std::vector<std::string> WaitForJobs(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> jobs = Jobs();
    while (jobs.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      jobs = Jobs();
    }
    return jobs;
  }

 private:
  const TempDir& dir_;
};

TEST(FilePrinterTest, AppendsEachJobToTheFile) {
  TempDir dir;
  const std::string path = dir / "printer.out";
  {
    FilePrinter printer(path);
    EXPECT_FALSE(dir.Exists("printer.out")) << "nothing is opened before the first byte";
    EXPECT_EQ(Print(printer, "ab"), dos::kOk);
    EXPECT_EQ(Print(printer, "\r\n"), dos::kOk);
    EXPECT_EQ(printer.EndJob(), dos::kOk);
    EXPECT_EQ(dir.Read("printer.out"), "ab\r\n");
    EXPECT_EQ(Print(printer, "c"), dos::kOk);
  }
  // The printer's end ends the job left open.
  EXPECT_EQ(dir.Read("printer.out"), "ab\r\nc");
}

TEST(FilePrinterTest, AFileThatCannotBeOpenedFailsTheJobOnly) {
  TempDir dir;
  FilePrinter printer(dir / "missing/printer.out");
  EXPECT_EQ(Print(printer, "a"), dos::kWriteFault);
  EXPECT_EQ(Print(printer, "b"), dos::kWriteFault);
  EXPECT_EQ(printer.EndJob(), dos::kOk);
  dir.MakeDir("missing");
  EXPECT_EQ(Print(printer, "c"), dos::kOk) << "the next job tries again";
  printer.EndJob();
  EXPECT_EQ(dir.Read("missing/printer.out"), "c");
}

TEST(SpoolerPrinterTest, EachJobGoesToOneSpoolerRunQuietly) {
  TempDir dir;
  FakeSpooler spooler(dir);
  SpoolerPrinter printer(spooler.path());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (char ch : std::string("first\r\n")) Print(printer, std::string(1, ch));
  EXPECT_EQ(printer.EndJob(), dos::kOk);
  EXPECT_EQ(Print(printer, std::string("second\x1A", 7)), dos::kOk);
  EXPECT_EQ(printer.EndJob(), dos::kOk);
  const std::vector<std::string> jobs = spooler.WaitForJobs(2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "the spooler's job number";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(jobs, (std::vector<std::string>{"first\r\n", std::string("second\x1A", 7)}));
  EXPECT_EQ(dir.Read("args"), "-s\n");
}

TEST(SpoolerPrinterTest, ASpoolerThatStopsReadingFailsTheJobWithoutStoppingUs) {
  TempDir dir;
  FakeSpooler spooler(dir, "exit 1\n");
  SpoolerPrinter printer(spooler.path());
  // More than a socket buffer holds, so that the writes meet the closed end.
  const std::string page(1 << 20, 'x');
  std::uint16_t result = dos::kOk;
  for (int i = 0; i < 8 && result == dos::kOk; ++i) result = Print(printer, page);
  EXPECT_EQ(result, dos::kWriteFault);
  EXPECT_EQ(printer.EndJob(), dos::kWriteFault);
}

TEST(SpoolerPrinterTest, AMissingCommandFailsEachJob) {
  TempDir dir;
  SpoolerPrinter printer(dir / "no-such-lp");
  EXPECT_EQ(Print(printer, "a"), dos::kWriteFault);
  EXPECT_EQ(printer.EndJob(), dos::kWriteFault);
  EXPECT_EQ(Print(printer, "b"), dos::kWriteFault);
}

TEST(MakePrinterTest, TheSettingWinsThenTheSpoolerThenNothing) {
  TempDir dir;
  FakeSpooler spooler(dir);
  const std::string search_path = "/nonexistent:" + spooler.bin() + ":/bin";

  // CORVANE_PRINTER set: its file, though lp is there.
  std::unique_ptr<Printer> to_file = MakePrinter(dir / "printer.out", search_path);
  Print(*to_file, "to the file");
  to_file->EndJob();
  EXPECT_EQ(dir.Read("printer.out"), "to the file");

  std::unique_ptr<Printer> to_spooler = MakePrinter("", search_path);
  Print(*to_spooler, "to lp");
  to_spooler->EndJob();
  EXPECT_EQ(spooler.WaitForJobs(1), std::vector<std::string>{"to lp"});

  // No lp on the path (an lp that cannot be run does not count): bytes go nowhere.
  dir.MakeDir("other");
  dir.Write("other/lp", "#!/bin/sh\n");
  std::unique_ptr<Printer> nowhere = MakePrinter("", dir / "other");
  std::uint32_t done = 0;
  EXPECT_EQ(nowhere->Write("abc", 3, done), dos::kOk);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(nowhere->EndJob(), dos::kOk);
  EXPECT_EQ(spooler.Jobs().size(), 1u);
}

TEST(PrinterHandleTest, HandleFourWritesToTheAttachedPrinter) {
  TempDir dir;
  DosFiles files(dir.path(), "/");
  std::uint32_t done = 0;
  EXPECT_EQ(files.Write(DosFiles::kPrinterHandle, "a", 1, done), dos::kInvalidHandle)
      << "no printer";
  CapturePrinter printer;
  files.AttachPrinter(&printer);
  EXPECT_EQ(files.Write(DosFiles::kPrinterHandle, "ab", 2, done), dos::kOk);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(files.Commit(DosFiles::kPrinterHandle), dos::kOk);
  EXPECT_EQ(printer.jobs, std::vector<std::string>{"ab"});
  // Files never get handle 4.
  dir.Write("f", "");
  std::uint16_t handle = 0;
  ASSERT_EQ(files.Open("f", OpenMode::kRead, handle), dos::kOk);
  EXPECT_EQ(handle, DosFiles::kFirstHandle);
  files.Close(handle);
}

class MachinePrinterTest : public testing::MachineTest {};

TEST_F(MachinePrinterTest, AMachineDiscardsUntilGivenAPrinter) {
  std::uint32_t done = 0;
  EXPECT_EQ(files.Write(DosFiles::kPrinterHandle, "a", 1, done), dos::kOk);
  EXPECT_EQ(done, 1u);
  auto capture = std::make_unique<CapturePrinter>();
  CapturePrinter& printer = *capture;
  machine.SetPrinter(std::move(capture));
  files.Write(DosFiles::kPrinterHandle, "b", 1, done);
  files.Commit(DosFiles::kPrinterHandle);
  EXPECT_EQ(printer.jobs, std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace corvane
