#include "support/sorvo_user.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace sorvo::support {

TestDirectory::TestDirectory(std::string_view prefix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  m_path = std::filesystem::temp_directory_path() /
           (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
            (test ? test->name() : "outside-a-test"));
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
  return binary ? binary : "sorvo";
}

}  // namespace sorvo::support
