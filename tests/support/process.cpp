/*
 * Runs a program with its standard streams on pipes, served from the caller's thread without
 * helper threads. The constructor forks and fixes one deadline for the child's whole life. After
 * that, bytes move only inside pump, which waitFor and wait call in a loop, with reap collecting
 * the exit status in between. Closed streams are marked by a descriptor of -1, and m_ended records
 * that the pid is no longer ours to signal.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace sorvo::support {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Resetting to -1 makes a second call do nothing and takes the stream out of later polls.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the parent, since execve does not search PATH and the forked child must not allocate.
// The PATH is the child's own: with "/opt/bin::/bin", the program "tool" is tried as
// "/opt/bin/tool", "./tool" and "/bin/tool".
std::string resolveProgram(const ProcessOptions& options) {
  if (options.program.find('/') != std::string::npos) return options.program;
  auto it = options.env.find("PATH");
  const std::string path = it != options.env.end() ? it->second : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + options.program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return options.program;
    start = colon + 1;
  }
}

// The pointers refer into `texts`, which must stay alive and unchanged until the exec. The closing
// null is the end mark execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> ptrs;
  for (auto& t : texts) ptrs.push_back(t.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void execChild(int in, int out, int err, const char* cwd, const char* file,
                            char* const* argv, char* const* envp) {
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // A blocked signal stays blocked across exec, as an ignored one stays ignored. Without these
  // resets the program would inherit the SIGPIPE setting that the constructor makes.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
  if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(127);
  ::execve(file, argv, envp);
  const char msg[] = "exec failed\n";
  [[maybe_unused]] auto n = ::write(2, msg, sizeof msg - 1);
  ::_exit(127);
}

}  // namespace

Child::Child(const ProcessOptions& options) {
  // A child that exits early must not kill the test through a write to its stdin.
  ::signal(SIGPIPE, SIG_IGN);
  m_deadline = Clock::now() + options.timeout;
  m_pending = options.input;
  m_closeInWhenDone = !options.keepStdinOpen;

  const std::string file = resolveProgram(options);
  std::vector<std::string> argvText{options.program};
  argvText.insert(argvText.end(), options.args.begin(), options.args.end());
  std::vector<std::string> envText;
  for (const auto& [key, value] : options.env) envText.push_back(key + "=" + value);
  const std::vector<char*> argv = pointers(argvText);
  const std::vector<char*> envp = pointers(envText);

  int in[2], out[2], err[2];
  // Close-on-exec drops the original pipe ends in the child, while the dup2 copies on 0, 1 and 2
  // stay open. Otherwise the child would hold the write end of its own stdin and never see its
  // end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    m_ended = true;
    return;
  }
  m_pid = ::fork();
  if (m_pid == 0) {
    execChild(in[0], out[1], err[1], options.cwd.empty() ? nullptr : options.cwd.c_str(),
              file.c_str(), argv.data(), envp.data());
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  m_in = in[1];
  m_out = out[0];
  m_err = err[0];
  // A blocking write of a large input could stall here while the child stalls on a full output
  // pipe, so neither would move.
  for (int fd : {m_in, m_out, m_err}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (m_pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    m_ended = true;
  }
  if (m_pending.empty() && m_closeInWhenDone) closeFd(m_in);
}

Child::~Child() {
  if (!m_ended && m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  closeFd(m_in);
  closeFd(m_out);
  closeFd(m_err);
}

void Child::signal(int sig) {
  // A reaped pid may already belong to another process, and kill with pid -1 would signal every
  // process it may.
  if (!m_ended && m_pid > 0) ::kill(m_pid, sig);
}

void Child::write(std::string_view bytes) {
  // Only queues the bytes; they leave in later pump calls. After stdin is closed they are dropped.
  if (m_in >= 0) m_pending.append(bytes);
}

void Child::closeStdin() {
  m_closeInWhenDone = true;
  if (m_pending.empty()) closeFd(m_in);
}

// Returns false only once the deadline has passed; true does not mean that bytes arrived.
bool Child::pump(milliseconds maxWait) {
  const auto now = Clock::now();
  if (now >= m_deadline) return false;
  const auto left = std::chrono::duration_cast<milliseconds>(m_deadline - now);
  pollfd fds[3];
  nfds_t n = 0;
  // An idle stdin is left out because a writable pipe would make poll return at once, turning the
  // wait loops into busy loops.
  if (m_in >= 0 && !m_pending.empty()) fds[n++] = {m_in, POLLOUT, 0};
  if (m_out >= 0) fds[n++] = {m_out, POLLIN, 0};
  if (m_err >= 0) fds[n++] = {m_err, POLLIN, 0};
  ::poll(fds, n, static_cast<int>(std::min(left, maxWait).count()));
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == m_in) {
      const ssize_t w = ::write(m_in, m_pending.data(), m_pending.size());
      if (w > 0) m_pending.erase(0, static_cast<std::size_t>(w));
      // An error such as EPIPE means nobody reads the input any more, so the rest is discarded.
      if (w < 0 && errno != EAGAIN) m_pending.clear();
      if (m_pending.empty() && m_closeInWhenDone) closeFd(m_in);
      continue;
    }
    int& fd = fds[i].fd == m_out ? m_out : m_err;
    std::string& buffer = fds[i].fd == m_out ? m_result.out : m_result.err;
    char chunk[65536];
    const ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r > 0) {
      buffer.append(chunk, static_cast<std::size_t>(r));
    } else if (r == 0 || errno != EAGAIN) {
      closeFd(fd);
    }
  }
  return true;
}

bool Child::reap(bool block) {
  if (m_ended) return true;
  int status = 0;
  // Without blocking, waitpid gives 0 while the child still runs, which counts as not ended.
  const pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
  if (r != m_pid) return false;
  m_ended = true;
  if (WIFEXITED(status)) m_result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) m_result.signal = WTERMSIG(status);
  return true;
}

bool Child::waitFor(bool onStdout, std::string_view needle) {
  const std::string& buffer = onStdout ? m_result.out : m_result.err;
  const int& fd = onStdout ? m_out : m_err;
  // Searches all output so far, so text split over two reads is found, and so is text that arrived
  // before the call.
  while (buffer.find(needle) == std::string::npos) {
    // Noted before pump, so a child found dead by reap below still gets another round to empty its
    // pipe.
    const bool ended = m_ended;
    const std::size_t before = buffer.size();
    if (fd < 0 || !pump(milliseconds(20))) return false;
    // Once the child has ended, only what is still in the pipe can arrive.
    if (ended && buffer.size() == before) return false;
    reap(false);
  }
  return true;
}

bool Child::waitForStdout(std::string_view needle) { return waitFor(true, needle); }

bool Child::waitForStderr(std::string_view needle) { return waitFor(false, needle); }

ProcessResult Child::wait() {
  // Pump until the child ends; a grandchild holding the pipes open must not
  // keep us waiting, so the end of the child, not EOF, decides.
  while (!reap(false)) {
    if (!pump(milliseconds(20))) {
      m_result.timedOut = true;
      ::kill(m_pid, SIGKILL);
      reap(true);
      break;
    }
  }
  // Whatever the child wrote before it ended is in the pipes now.
  while ((m_out >= 0 || m_err >= 0) && pump(milliseconds(0))) {
    // Goes on only while something is ready, since one pump reads at most 64 KiB per stream. An
    // open but silent pipe held by a grandchild ends the loop, and poll ignores a descriptor of
    // -1.
    pollfd probe[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    if (::poll(probe, 2, 0) <= 0) break;
  }
  closeFd(m_in);
  closeFd(m_out);
  closeFd(m_err);
  return m_result;
}

ProcessResult runProgram(const ProcessOptions& options) { return Child(options).wait(); }

}  // namespace sorvo::support
