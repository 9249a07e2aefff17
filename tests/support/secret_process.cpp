/*
 * Runs helper programs with posix_spawn and reads their standard output through a pipe. spawn()
 * hands the pid and the read end to a ChildProcess; readLine and readAll both pull through fill()
 * into m_buffer, so what one call leaves over, the next returns first. Each timeout is turned into
 * one steady-clock deadline, so many small reads do not stretch it. outputOf chains these steps
 * for a program that runs to its end.
 */
#include "support/secret_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace sorvo::support {
namespace {

// Clamped at 0 because poll takes a negative timeout as no limit: a deadline 5 ms in the past
// gives 0, which only checks what is ready now.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

errors::Result<TempDir> TempDir::create(const std::string& prefix) {
  // Unix socket paths are short (108 bytes): fall back to /tmp for a long TMPDIR.
  std::string base = std::filesystem::temp_directory_path().string();
  if (base.size() > 40) base = "/tmp";
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return errors::fromErrno(errno, "mkdtemp " + pattern);
  return TempDir(pattern);
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) {
  // A moved-from string may keep its text; emptied, it stops the old object's destructor from
  // removing the directory the new one owns.
  other.m_path.clear();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

errors::Result<ChildProcess> ChildProcess::spawn(const Options& options) {
  int fds[2] = {-1, -1};
  if (options.captureStdout && ::pipe2(fds, O_CLOEXEC) != 0) {
    return errors::fromErrno(errno, "pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.stdinFile.value_or("/dev/null").c_str(),
                                   O_RDONLY, 0);
  if (options.captureStdout) {
    // dup2 leaves descriptor 1 open across exec, while the pipe's own two descriptors close there
    // (O_CLOEXEC), so the program holds the pipe only as its standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.stderrFile) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile->c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The program starts with no signal blocked and with default handling, so a mask or an ignored
  // SIGTERM inherited from the test process cannot blunt stop().
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 asks for a new group whose id is the program's pid; stop() relies on that when it
  // signals -m_pid.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  auto argv = pointers(options.argv);
  auto envp = pointers(options.env);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and takes argv[0] as a path
  // without searching PATH.
  const int err = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end, or the pipe would never report end of output once the
  // program has ended.
  if (options.captureStdout) ::close(fds[1]);
  if (err != 0) {
    if (options.captureStdout) ::close(fds[0]);
    return errors::fromErrno(err, "start " + options.argv[0]);
  }
  return ChildProcess(pid, fds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid),
      m_out(other.m_out),
      m_buffer(std::move(other.m_buffer)),
      m_reaped(other.m_reaped) {
  other.m_pid = -1;
  other.m_out = -1;
}

ChildProcess::~ChildProcess() {
  stop();
  if (m_out >= 0) ::close(m_out);
}

// Makes one poll and takes in at most 4096 bytes, so success does not promise a full line and
// callers loop. End of output comes back through `eof` rather than as an error, because readAll
// finishes on it while readLine fails on it.
errors::Status ChildProcess::fill(std::chrono::steady_clock::time_point deadline, bool& eof) {
  eof = false;
  pollfd p{m_out, POLLIN, 0};
  const int r = ::poll(&p, 1, remainingMs(deadline));
  if (r < 0 && errno != EINTR) return errors::fromErrno(errno, "poll");
  if (r == 0) return errors::message("timed out waiting for output");
  char chunk[4096];
  const ssize_t n = ::read(m_out, chunk, sizeof chunk);
  if (n < 0 && errno != EINTR) return errors::fromErrno(errno, "read");
  if (n == 0) eof = true;
  if (n > 0) m_buffer.append(chunk, size_t(n));
  return {};
}

errors::Result<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before any read: if "a\nb\n" arrived in one chunk, the second call
    // returns "b" without polling.
    if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
      std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      return line;
    }
    bool eof = false;
    SORVO_TRY(fill(deadline, eof));
    if (eof) return errors::message("output ended before a full line");
  }
}

errors::Result<std::string> ChildProcess::readAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (bool eof = false; !eof;) SORVO_TRY(fill(deadline, eof));
  return std::exchange(m_buffer, {});
}

errors::Result<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (r < 0 && errno != EINTR) return errors::fromErrno(errno, "waitpid");
    if (std::chrono::steady_clock::now() >= deadline) {
      return errors::message("timed out waiting for " + std::to_string(m_pid));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::stop() {
  // Makes a second call, or one on a moved-from object, do nothing; with pid 0, kill would reach
  // the test's own process group.
  if (m_pid <= 0) return;
  // The group outlives a program that has already ended when it left
  // children behind, so signal it in any case.
  ::kill(-m_pid, SIGTERM);
  if (!m_reaped && !wait(std::chrono::seconds(3)).ok()) {
    ::kill(-m_pid, SIGKILL);
    [[maybe_unused]] auto ignored = wait(std::chrono::seconds(3));
  }
  m_pid = -1;
}

errors::Status writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) return errors::message("cannot write " + path);
  return {};
}

std::vector<std::string> cleanEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  const char* path = std::getenv("PATH");
  env.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

errors::Result<std::string> outputOf(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env,
                                     std::chrono::milliseconds timeout) {
  SORVO_TRY_ASSIGN(ChildProcess child,
                   ChildProcess::spawn({.argv = argv, .env = env, .captureStdout = true}));
  // Output is read before the wait, since a program that fills the pipe blocks and cannot end
  // until someone reads.
  SORVO_TRY_ASSIGN(std::string out, child.readAll(timeout));
  SORVO_TRY_ASSIGN(int status, child.wait(timeout));
  if (status != 0) {
    return errors::message(argv.back() + " ended with status " + std::to_string(status));
  }
  return out;
}

}  // namespace sorvo::support
