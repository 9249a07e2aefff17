// Telling the processes a test's child started from everybody else's: the
// child gets a variable of its own in its environment, which every program
// it starts inherits (a bus daemon and the services it activates too), and
// the test looks for that variable. Machine-wide counts would see other
// tests running at the same time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace sorvo::support {

// A "NAME=value" entry no other process on the machine carries.
class ProcessMarker {
 public:
  ProcessMarker();

  const std::string& name() const { return m_name; }
  const std::string& value() const { return m_value; }

  // The processes alive now (zombies aside) whose environment carries the
  // marker, as pid and command name.
  std::vector<std::pair<pid_t, std::string>> processes() const;

  // The marked processes that remain after `grace` (spent only while some
  // remain: a program on its way out may take a moment). The test process
  // itself is never among them.
  std::vector<std::pair<pid_t, std::string>> remainingAfter(std::chrono::milliseconds grace) const;

  // Ends every marked process (SIGKILL), so that a failed check leaves
  // nothing behind on the machine.
  void killAll() const;

 private:
  std::string m_name = "SORVO_TEST_MARKER";
  std::string m_value;
};

// "pid (name), ..." for a failure message.
std::string describe(const std::vector<std::pair<pid_t, std::string>>& processes);

}  // namespace sorvo::support
