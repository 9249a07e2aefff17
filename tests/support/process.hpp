// Runs a program as a child process with a given argument list, a clean
// environment and stdin bytes, and collects stdout, stderr and the exit
// status. Every wait is bounded: a child that outlives its timeout is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvo::support {

struct ProcessOptions {
  // An absolute path, or a name looked up in the PATH of `env`.
  std::string program;
  // The arguments after argv[0] (which is `program`).
  std::vector<std::string> args;
  // The child's whole environment; the test's own is not passed on.
  std::map<std::string, std::string> env;
  // Written to the child's stdin, which is then closed unless keepStdinOpen.
  std::string input;
  bool keepStdinOpen = false;
  // Standard descriptors (0, 1, 2) the child starts with closed, as after
  // `<&-`, `>&-` or `2>&-` in a shell.
  std::vector<int> closedStreams;
  // The child's working directory; empty to inherit.
  std::string cwd;
  // The child is killed with SIGKILL once this has passed since its start.
  std::chrono::milliseconds timeout{30000};
};

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child, or 0
  bool timedOut = false;
};

// A started child. Destroying it kills the child if it still runs.
class Child {
 public:
  // Starts the child; fails the current test (and returns a child that has
  // already ended) when the process cannot be created. A program that cannot
  // be executed ends with status 127.
  explicit Child(const ProcessOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return m_pid; }
  void signal(int sig);
  // Queues more bytes for stdin (only while it is open).
  void write(std::string_view bytes);
  // Closes stdin once the queued bytes are written.
  void closeStdin();

  // Waits until stdout (or stderr) contains `needle`; false when the child
  // ended, closed the stream or the timeout passed first.
  bool waitForStdout(std::string_view needle);
  bool waitForStderr(std::string_view needle);

  // Waits for the child to end and returns everything it wrote.
  ProcessResult wait();

 private:
  // One round of I/O: writes pending input and reads available output,
  // waiting at most `maxWait`. Returns false once the deadline has passed.
  bool pump(std::chrono::milliseconds maxWait);
  bool reap(bool block);
  bool waitFor(bool onStdout, std::string_view needle);

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  int m_err = -1;
  std::string m_pending;
  bool m_closeInWhenDone = false;
  std::chrono::steady_clock::time_point m_deadline;
  ProcessResult m_result;
  bool m_ended = false;
};

// Starts the child, feeds it `options.input` and waits for it to end.
ProcessResult runProgram(const ProcessOptions& options);

}  // namespace sorvo::support
