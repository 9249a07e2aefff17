/*
 * Tags a child's process tree with a unique environment entry and finds its members again by
 * scanning /proc. Each query is a fresh scan, and remainingAfter and killAll both build on
 * processes(). The kernel shows the environment a program was started with, so the entry must be
 * set before the exec.
 */
#include "support/marked_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace sorvo::support {
namespace {

// Reads to the end of the file because /proc files report a size of 0. A file that cannot be
// opened, as when the process has gone, gives an empty string.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the NUL-separated environment holds exactly `entry`.
bool holdsEntry(const std::string& environ, const std::string& entry) {
  size_t start = 0;
  while (start < environ.size()) {
    size_t end = environ.find('\0', start);
    if (end == std::string::npos) end = environ.size();
    // Compares the whole entry, so "A=1" matches neither "A=12" nor "BA=1".
    if (environ.compare(start, end - start, entry) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

ProcessMarker::ProcessMarker() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  // The pid separates test programs running together, the counter separates markers within one
  // program, and the random number covers a reused pid.
  m_value =
      std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random());
}

std::vector<std::pair<pid_t, std::string>> ProcessMarker::processes() const {
  const std::string entry = m_name + "=" + m_value;
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    // Only all-digit names are processes; this skips entries such as "self" and keeps std::stol
    // from throwing on them.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(name));
    if (pid == ::getpid()) continue;
    // A zombie's environment reads as empty, so it never matches.
    if (!holdsEntry(readWhole(dir.path() / "environ"), entry)) continue;
    std::string comm = readWhole(dir.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    found.emplace_back(pid, comm);
  }
  return found;
}

std::vector<std::pair<pid_t, std::string>> ProcessMarker::remainingAfter(
    std::chrono::milliseconds grace) const {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // The first scan comes before any sleep, so a grace of 0 still gives one scan. With 120 ms,
  // scans fall at about 0, 50, 100 and 150 ms.
  auto found = processes();
  while (!found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = processes();
  }
  return found;
}

void ProcessMarker::killAll() const {
  for (const auto& [pid, name] : processes()) ::kill(pid, SIGKILL);
}

std::string describe(const std::vector<std::pair<pid_t, std::string>>& processes) {
  std::string text;
  for (const auto& [pid, name] : processes) {
    if (!text.empty()) text += ", ";
    text += std::to_string(pid) + " (" + name + ")";
  }
  return text.empty() ? "none" : text;
}

}  // namespace sorvo::support
