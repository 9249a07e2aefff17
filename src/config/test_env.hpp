// Test fixture for the configuration layer: a private temp directory and an
// environment holding none of the variables the layer reads.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvo::config::testing {

class ConfigEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"SORVO_CONFIG", "XDG_CONFIG_HOME", "HOME", "SORVO_API_BASE", "SORVO_PROJECT"}) {
      ::unsetenv(name);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sorvo-config-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ::umask(022);
  }

  void TearDown() override {
    // Give back any permission a test took away so the tree can be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(dir.c_str(), 0700);
    std::filesystem::remove_all(dir, ec);
  }

  // Points SORVO_CONFIG at `name` inside the temp directory and returns it.
  std::string useConfigFile(const std::string& name = "config.toml") {
    std::string path = dir + "/" + name;
    ::setenv("SORVO_CONFIG", path.c_str(), 1);
    return path;
  }

  static void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  // The names in `path`, sorted, for spotting leftover temporary files.
  static std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir;
};

}  // namespace sorvo::config::testing
