// What the end-to-end tests of the commands share: a directory of the test's
// own, the environment of a signed-in user, and the built binary.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvo::support {

using Vars = std::map<std::string, std::string>;

// A fresh directory named after `prefix`, the process and the running test;
// removed with the object.
class TestDirectory {
 public:
  explicit TestDirectory(std::string_view prefix);
  ~TestDirectory();
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Writes `text` to `name` below the directory; returns the file's path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path m_path;
};

// The whole contents of the file at `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

// "NAME=value" entries, as a fixture's environment() gives them, as variables.
Vars variablesOf(const std::vector<std::string>& entries);

// The environment of a user signed in through SORVO_TOKEN ("tok") with the
// service at `apiBase`: PATH, HOME at `home`, TZ of UTC and no session bus.
// `changes` replace or add variables; an empty value removes one.
Vars signedInUser(const std::filesystem::path& home, const std::string& apiBase,
                  const Vars& changes = {});

// The built sorvo binary, from SORVO_BINARY (a test failure when unset).
std::string sorvoBinary();

}  // namespace sorvo::support
