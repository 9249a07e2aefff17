#include "process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace sorvo::process {
namespace {

// The owned spawn attributes and file actions.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&m_actions);
    posix_spawnattr_init(&m_attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or an error number.
  int prepare(int stdoutFd) {
    sigset_t none, all;
    sigemptyset(&none);
    // Every bit, not sigfillset: that leaves out the C library's internal
    // signals, which glibc would then hand to the child as ignored.
    std::memset(&all, 0xff, sizeof all);
    int err = 0;
    auto check = [&err](int r) {
      if (err == 0 && r != 0) err = r;
    };
    // An ignored signal stays ignored across exec, and the mask is inherited:
    // both must be undone in the child, not by the program it runs.
    check(posix_spawnattr_setsigmask(&m_attr, &none));
    check(posix_spawnattr_setsigdefault(&m_attr, &all));
    check(posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    check(posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0));
    if (stdoutFd >= 0) {
      check(posix_spawn_file_actions_adddup2(&m_actions, stdoutFd, 1));
    } else {
      check(posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0));
    }
    check(posix_spawn_file_actions_addopen(&m_actions, 2, "/dev/null", O_WRONLY, 0));
    // Descriptors opened without O_CLOEXEC (by a library, say) stay ours.
    check(posix_spawn_file_actions_addclosefrom_np(&m_actions, 3));
    return err;
  }

  const posix_spawn_file_actions_t* actions() const { return &m_actions; }
  const posix_spawnattr_t* attr() const { return &m_attr; }

 private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attr;
};

std::string readAll(int fd) {
  std::string out;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

errors::Result<Spawned> spawn(const SpawnRequest& request) {
  const std::string what = "start " + request.program;
  int pipeFds[2] = {-1, -1};
  if (request.captureStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return errors::fromErrno(errno, what);
  }
  auto closePipe = [&pipeFds] {
    for (int& fd : pipeFds) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  };

  SpawnSetup setup;
  if (const int err = setup.prepare(pipeFds[1]); err != 0) {
    closePipe();
    return errors::fromErrno(err, what);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Spawned spawned;
  // glibc reports a failed exec (program missing, not executable) here.
  const int err = posix_spawnp(&spawned.pid, request.program.c_str(), setup.actions(), setup.attr(),
                               argv.data(), environ);
  if (pipeFds[1] >= 0) {
    ::close(pipeFds[1]);
    pipeFds[1] = -1;
  }
  if (err != 0) {
    closePipe();
    return errors::fromErrno(err, what);
  }
  if (request.captureStdout) spawned.out = readAll(pipeFds[0]);
  closePipe();
  if (request.wait || request.captureStdout) spawned.status = waitFor(spawned.pid);
  return spawned;
}

}  // namespace sorvo::process
