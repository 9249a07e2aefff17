// Children start clean: default signals, an empty mask, the null device on
// their standard streams, none of our other descriptors.
#include "process/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorvo::process {
namespace {

namespace fs = std::filesystem;

// Where the spawned shell's descriptors lead, written into the file "$0"
// (the substitution is expanded before the redirection applies).
constexpr const char* kReportDescriptors =
    "for fd in 0 1 2 3 4 5 6 7 8 9; do "
    "  [ -e /proc/$$/fd/$fd ] && echo \"fd$fd $(readlink /proc/$$/fd/$fd)\" >> \"$0\"; "
    "done; exit 4";

// Sets up the signal state of a running sorvo for the test's duration:
// SIGPIPE and SIGXFSZ ignored, SIGINT and SIGTERM blocked, and a descriptor
// without close-on-exec that no child should see.
class SorvoSignals {
 public:
  // Each old action and the old mask are saved as they are replaced, for the destructor to put
  // back. The object must be alive when spawn is called, or the child has nothing to inherit.
  SorvoSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &m_oldPipe);
    ::sigaction(SIGXFSZ, &ignore, &m_oldFileSize);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, &m_oldMask);
    // Takes the lowest free descriptor. kReportDescriptors looks at 0 to 9, so a leak there would
    // add a line such as "fd3 /dev/zero".
    m_leak = ::open("/dev/zero", O_RDONLY);
  }
  ~SorvoSignals() {
    ::close(m_leak);
    ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    ::sigaction(SIGXFSZ, &m_oldFileSize, nullptr);
    ::sigaction(SIGPIPE, &m_oldPipe, nullptr);
  }

 private:
  struct sigaction m_oldPipe {};
  struct sigaction m_oldFileSize {};
  sigset_t m_oldMask;
  int m_leak = -1;
};

class Spawn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart; tests within one program
    // reuse the path in turn.
    m_dir = fs::temp_directory_path() / ("sorvo-spawn-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A file that cannot be opened reads as empty text, so a missing report shows up as a failed
  // comparison.
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path m_dir;
};

TEST_F(Spawn, SignalsAreAtTheirDefaultsAndNoneIsBlocked) {
  SorvoSignals sorvo;
  // grep reports its own state as it was given, untouched by a shell.
  auto done = spawn({.program = "grep",
                     .args = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"},
                     .captureStdout = true});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(done->status, 0);
  // Each mask is 64 bits in hex, bit n - 1 for signal n. Inherited state would show: SIGINT (2)
  // and SIGTERM (15) blocked give 4002, SIGPIPE (13) and SIGXFSZ (25) ignored give 1001000.
  EXPECT_EQ(done->out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(Spawn, StandardStreamsAreTheNullDeviceAndNothingElseIsPassedOn) {
  SorvoSignals sorvo;
  const std::string report = (m_dir / "report").string();
  auto done = spawn({.program = "/bin/sh", .args = {"-c", kReportDescriptors, report}});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(done->status, 4);
  EXPECT_EQ(done->out, "");
  EXPECT_EQ(read(report), "fd0 /dev/null\nfd1 /dev/null\nfd2 /dev/null\n");
}

TEST_F(Spawn, CapturedOutputIsReadToItsEndAndStandardErrorStaysNull) {
  auto done = spawn({.program = "readlink",
                     .args = {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"},
                     .captureStdout = true});
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(done->status, 0);
  // The number inside "pipe:[...]" differs from run to run, so only the text around it is
  // compared.
  EXPECT_TRUE(done->out.starts_with("/dev/null\npipe:[")) << done->out;
  EXPECT_TRUE(done->out.ends_with("]\n/dev/null\n")) << done->out;

  // More than a Linux pipe holds by default (64 KiB), so the child blocks until spawn reads. Were
  // spawn to wait for the exit first, both would hang.
  auto big =
      spawn({.program = "head", .args = {"-c", "300000", "/dev/zero"}, .captureStdout = true});
  ASSERT_TRUE(big.ok()) << big.error().message();
  EXPECT_EQ(big->out, std::string(300000, '\0'));
}

TEST_F(Spawn, AChildNotWaitedForRunsOnByItself) {
  // The child writes its marker once the test has opened the FIFO's other
  // end, so it cannot have written it when spawn returns.
  const fs::path marker = m_dir / "marker";
  const fs::path go = m_dir / "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  auto started = spawn(
      {.program = "/bin/sh",
       .args = {"-c", "cat \"$1\" >/dev/null; echo done > \"$0\"", marker.string(), go.string()},
       .wait = false});
  ASSERT_TRUE(started.ok()) << started.error().message();
  EXPECT_GT(started->pid, 0);
  EXPECT_EQ(started->status, -1);
  EXPECT_FALSE(fs::exists(marker));
  // Opened without blocking, so a child that never reads cannot hold the
  // test (ENXIO until it has the FIFO open; bounded: 10 s).
  int gate = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gate < 0 && std::chrono::steady_clock::now() < deadline) {
    gate = ::open(go.c_str(), O_WRONLY | O_NONBLOCK);
    if (gate < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(gate, 0) << "the child never opened the FIFO";
  ::close(gate);
  int status = 0;
  ASSERT_EQ(::waitpid(started->pid, &status, 0), started->pid);
  EXPECT_EQ(read(marker), "done\n");
}

TEST_F(Spawn, AProgramThatCannotStartIsAnOsError) {
  const std::string missing = (m_dir / "no-such-program").string();
  auto failed = spawn({.program = missing});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().osErrno(), ENOENT);
  EXPECT_EQ(failed.error().message(), "start " + missing + ": no such file or directory");

  // Without a slash the name is searched for in PATH; with capture on, the failure also has a pipe
  // to close.
  auto unknown = spawn({.program = "sorvo-no-such-program-on-path", .captureStdout = true});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().osErrno(), ENOENT);
}

TEST_F(Spawn, ASignalThatEndsTheChildShowsInItsStatus) {
  auto killed = spawn({.program = "/bin/sh", .args = {"-c", "kill -TERM $$"}});
  // ok() tells only that the program started; how it ended is in the status, here 128 + 15 = 143.
  ASSERT_TRUE(killed.ok()) << killed.error().message();
  EXPECT_EQ(killed->status, 128 + SIGTERM);
}

}  // namespace
}  // namespace sorvo::process
