/*
 * Gives an end-to-end test its own directory, small readers for files and output, and the
 * variables to run the sorvo binary with. Variables travel as a Vars map, the form that
 * variablesOf returns and that signedInUser takes as its changes.
 */
#include "support/sorvo_user.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sorvo::support {

TestDirectory::TestDirectory(std::string_view prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  m_path = std::filesystem::temp_directory_path() /
           (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
            (test ? test->name() : "outside-a-test"));
  // An earlier run that was cut short may have left a directory with the same pid and test name;
  // clearing it gives an empty start.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

TestDirectory::~TestDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string TestDirectory::write(const std::string& name, const std::string& text) const {
  const auto file = m_path / name;
  std::ofstream(file, std::ios::binary) << text;
  return file.string();
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  // "a\n\nb\n" gives "a", "" and "b": empty lines count, the final newline adds none.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

Vars variablesOf(const std::vector<std::string>& entries) {
  Vars vars;
  for (const std::string& entry : entries) {
    // Splits at the first '=', so "A=b=c" becomes A with the value "b=c"; a later entry of the
    // same name replaces an earlier one.
    const auto eq = entry.find('=');
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return vars;
}

Vars signedInUser(const std::filesystem::path& home, const std::string& apiBase,
                  const Vars& changes) {
  Vars env = {{"PATH", "/usr/bin:/bin"},
              {"HOME", home.string()},
              {"SORVO_TOKEN", "tok"},
              {"SORVO_API_BASE", apiBase},
              {"TZ", "UTC0"},
              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  return env;
}

std::string sorvoBinary() {
  const char* binary = std::getenv("SORVO_BINARY");
  EXPECT_NE(binary, nullptr) << "SORVO_BINARY is not set";
  // EXPECT_NE records the failure but does not leave the function, so the null case still needs a
  // value to return.
  return binary ? binary : "sorvo";
}

}  // namespace sorvo::support
