#include "support/unprivileged.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace sorvo::support {
namespace {

constexpr uid_t kNobody = 65534;

// A failure travels from the child to the parent as one frame: its line, then
// the file name and the message, each preceded by its length.
void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the parent is gone; nobody is left to tell
    done += static_cast<size_t>(n);
  }
}

void putWord(std::string& frame, uint32_t value) {
  frame.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Takes the place of whatever reporter the child inherited (the parent may
// itself be inside EXPECT_NONFATAL_FAILURE) and sends each failure to the
// parent as it happens, so a child that crashes later still reports it.
class FailureForwarder : public ::testing::ScopedFakeTestPartResultReporter {
 public:
  FailureForwarder(InterceptMode mode, int fd, ::testing::TestPartResultArray* unused)
      : ScopedFakeTestPartResultReporter(mode, unused), m_fd(fd) {}

  void ReportTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    const std::string file = result.file_name() != nullptr ? result.file_name() : "";
    const std::string message = result.message();
    std::string frame;
    putWord(frame, static_cast<uint32_t>(result.line_number()));
    putWord(frame, static_cast<uint32_t>(file.size()));
    frame += file;
    putWord(frame, static_cast<uint32_t>(message.size()));
    frame += message;
    static std::mutex sending;  // frames from two threads must not interleave
    std::lock_guard<std::mutex> lock(sending);
    writeAll(m_fd, frame);
  }

 private:
  int m_fd;
};

struct Failure {
  int line;
  std::string file;
  std::string message;
};

// Splits what the child sent into failures; a truncated tail is dropped.
std::vector<Failure> parseFrames(const std::string& bytes) {
  std::vector<Failure> failures;
  size_t pos = 0;
  auto word = [&](uint32_t& out) {
    if (bytes.size() - pos < sizeof out) return false;
    std::memcpy(&out, bytes.data() + pos, sizeof out);
    pos += sizeof out;
    return true;
  };
  auto text = [&](std::string& out) {
    uint32_t size = 0;
    if (!word(size) || bytes.size() - pos < size) return false;
    out.assign(bytes, pos, size);
    pos += size;
    return true;
  };
  for (;;) {
    uint32_t line = 0;
    Failure f;
    if (!word(line) || !text(f.file) || !text(f.message)) break;
    f.line = static_cast<int>(line);
    failures.push_back(std::move(f));
  }
  return failures;
}

std::string readAll(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

// In the child: failures go to the parent instead of the test's record, then the
// child becomes `user` and runs the body. Never returns.
[[noreturn]] void runChild(int fd, const OrdinaryUser& user, const std::function<void()>& body) {
  ::testing::TestPartResultArray unused;
  using Mode = ::testing::ScopedFakeTestPartResultReporter::InterceptMode;
  FailureForwarder thisThread(Mode::INTERCEPT_ONLY_CURRENT_THREAD, fd, &unused);
  FailureForwarder otherThreads(Mode::INTERCEPT_ALL_THREADS, fd, &unused);
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0) {
      ADD_FAILURE() << "become uid " << user.uid << ": " << std::strerror(errno);
      ::_exit(1);
    }
    if (::geteuid() == 0) {
      ADD_FAILURE() << "still root after dropping privileges";
      ::_exit(1);
    }
  }
  try {
    body();
  } catch (...) {
    ADD_FAILURE() << "the body ended with an exception";
  }
  ::_exit(0);
}

}  // namespace

OrdinaryUser ordinaryUser() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  if (const passwd* pw = ::getpwnam("nobody"); pw != nullptr && pw->pw_uid != 0) {
    return {pw->pw_uid, pw->pw_gid};
  }
  return {kNobody, kNobody};
}

void runAsOrdinaryUser(const std::vector<std::string>& paths, const std::function<void()>& body) {
  const OrdinaryUser user = ordinaryUser();
  if (::geteuid() == 0) {
    for (const std::string& path : paths) {
      if (::lchown(path.c_str(), user.uid, user.gid) != 0) {
        ADD_FAILURE() << "chown " << path << ": " << std::strerror(errno);
        return;
      }
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::fflush(nullptr);  // or the child could write the parent's buffered output again
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::close(fds[0]);
    runChild(fds[1], user, body);
  }
  ::close(fds[1]);
  const std::string bytes = readAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string as = "as uid " + std::to_string(user.uid) + ": ";
  for (const Failure& f : parseFrames(bytes)) {
    ADD_FAILURE_AT(f.file.empty() ? "unknown file" : f.file.c_str(), f.line) << as << f.message;
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << as << "the child ended by signal " << WTERMSIG(status) << " ("
                  << ::strsignal(WTERMSIG(status)) << ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << as << "the child exited with status " << WEXITSTATUS(status);
  }
}

}  // namespace sorvo::support
