// Setting the current workspace by identifier, against the built binary:
// the configuration file it writes, byte for byte, and what it prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;

// Gives each test a home directory of its own and runs the binary with HOME set to it, so the real
// user's configuration is not touched. A test may plant a file at configPath() first, then calls
// sorvo() and compares the exit status, the output and what is left on disk. SetUp must have
// filled m_home before any of the helpers is used, since they all build on it.
class WorkspaceSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side apart, as in
    // "sorvo-e2e-4711-KeepsOtherKeysAndTheirOrder".
    m_home = fs::temp_directory_path() /
             ("sorvo-e2e-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a run that was killed may have left a directory of the same
    // name.
    fs::remove_all(m_home);
    fs::create_directories(m_home);
  }
  void TearDown() override { fs::remove_all(m_home); }

  support::ProcessResult sorvo(std::vector<std::string> args) {
    const char* binary = std::getenv("SORVO_BINARY");
    EXPECT_NE(binary, nullptr);
    // No keyring and no service: switching by identifier needs neither.
    return support::runProgram({
        .program = binary ? binary : "sorvo",
        .args = std::move(args),
        .env = {{"PATH", "/usr/bin:/bin"},
                {"HOME", m_home.string()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
    });
  }

  // Has to stay in step with the HOME that sorvo() passes.
  fs::path configPath() const { return m_home / ".config" / "sorvo" / "config.toml"; }

  // A missing file reads as an empty string, just like an empty one, so tests that expect no file
  // check fs::exists instead.
  std::string configText() const {
    std::ifstream in(configPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path m_home;
};

TEST_F(WorkspaceSwitch, WritesTheContextTableAndSaysSo) {
  auto r = sorvo({"workspace", "switch", "W1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Workspace set to W1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(configText(), "[context]\nworkspace_id = 'W1'\n");

  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(configPath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WorkspaceSwitch, KeepsOtherKeysAndTheirOrder) {
  fs::create_directories(configPath().parent_path());
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before the binary starts.
  std::ofstream(configPath()) << "api_base = \"http://h\"  # mine\ntheme = \"it's\"\n"
                                 "[context]\nproject_id = \"P1\"\n";
  auto r = sorvo({"--quiet", "workspace", "switch", "W2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Values are written afresh: the comment goes and plain strings get single quotes. "it's" keeps
  // its double quotes, because a single-quoted TOML string cannot hold an apostrophe.
  EXPECT_EQ(configText(),
            "api_base = 'http://h'\n"
            "theme = \"it's\"\n"
            "\n"
            "[context]\n"
            "project_id = 'P1'\n"
            "workspace_id = 'W2'\n");
}

TEST_F(WorkspaceSwitch, EmptyIdentifierWritesNothingAndTooManyIsUsage) {
  auto empty = sorvo({"workspace", "switch", ""});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  EXPECT_FALSE(fs::exists(configPath()));

  auto two = sorvo({"workspace", "switch", "W1", "W2"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "sorvo: usage: sorvo workspace switch [workspace-id]\n");
  EXPECT_FALSE(fs::exists(configPath()));
}

TEST_F(WorkspaceSwitch, UnreadableConfigurationIsReportedAndKept) {
  fs::create_directories(configPath().parent_path());
  std::ofstream(configPath()) << "api_base = [\n";
  auto r = sorvo({"workspace", "switch", "W1"});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 matches only at the start, so the parser's own wording after the prefix
  // stays open.
  EXPECT_EQ(r.err.rfind("sorvo: load config " + configPath().string() + ": toml: ", 0), 0u)
      << r.err;
  EXPECT_EQ(configText(), "api_base = [\n");
}

TEST_F(WorkspaceSwitch, UnwritableDirectoryIsASystemFailure) {
  // A file where the configuration directory should be.
  fs::create_directories(m_home / ".config");
  // Unlike permission bits, a file in the directory's place stops root as well.
  std::ofstream(m_home / ".config" / "sorvo") << "not a directory";
  auto r = sorvo({"workspace", "switch", "W1"});
  // Status 3 sets this apart from the malformed file above, which ends with 1.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err.rfind("sorvo: ", 0), 0u);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace sorvo
