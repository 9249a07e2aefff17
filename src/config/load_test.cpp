/*
 * Checks how Load arrives at its settings: built-in defaults first, then the file, then
 * environment variables that are not empty. Each test sets the path, writes a file or leaves it
 * out, and calls Load; calling it again after a change shows that the file and environment are
 * read afresh. An absent file, or one whose path cannot be examined, gives defaults. A file that
 * is found but cannot be opened, read, parsed or converted makes Load fail, with an Os error in
 * the chain when the system refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "build_settings.hpp"
#include "config/config.hpp"
#include "config/test_env.hpp"
#include "support/unprivileged.hpp"

namespace sorvo::config {
namespace {

using LoadTest = testing::ConfigEnvTest;

TEST_F(LoadTest, DefaultsWithoutFileOrDirectory) {
  ::setenv("XDG_CONFIG_HOME", (dir + "/missing/dir").c_str(), 1);
  auto cfg = Load();
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->APIBase, build::kDefaultApiBase);
  EXPECT_EQ(cfg->Context.WorkspaceID, "");
  EXPECT_EQ(cfg->Context.ProjectID, "");
}

TEST_F(LoadTest, FileThenEnvironment) {
  // The keys theme and extra match no setting, and Load must pass over them without failing.
  writeFile(useConfigFile(),
            "theme = 'dark'\napi_base = 'http://file'\n[context]\n"
            "workspace_id = 'W1'\nproject_id = 'P1'\nextra = [1]\n");
  auto cfg = Load();
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->APIBase, "http://file");
  EXPECT_EQ(cfg->Context.WorkspaceID, "W1");
  EXPECT_EQ(cfg->Context.ProjectID, "P1");

  ::setenv("SORVO_API_BASE", "", 1);  // empty variables change nothing
  ::setenv("SORVO_PROJECT", "", 1);
  EXPECT_EQ(Load()->APIBase, "http://file");
  EXPECT_EQ(Load()->Context.ProjectID, "P1");

  ::setenv("SORVO_API_BASE", "http://env", 1);
  ::setenv("SORVO_PROJECT", "P9", 1);
  cfg = Load();
  EXPECT_EQ(cfg->APIBase, "http://env");
  EXPECT_EQ(cfg->Context.ProjectID, "P9");
  // Overrides work per setting: the workspace has no variable set here and keeps the file's value.
  EXPECT_EQ(cfg->Context.WorkspaceID, "W1");

  // Set writes the file and leaves the environment override alone.
  ASSERT_TRUE(Set("context.project_id", "P2").ok());
  // The file now holds P2, but the variable still wins; P2 shows once the variable is unset.
  EXPECT_EQ(Load()->Context.ProjectID, "P9");
  EXPECT_STREQ(std::getenv("SORVO_PROJECT"), "P9");
  ::unsetenv("SORVO_PROJECT");
  EXPECT_EQ(Load()->Context.ProjectID, "P2");
}

TEST_F(LoadTest, EnvironmentAppliesWithoutFile) {
  useConfigFile();
  ::setenv("SORVO_API_BASE", "http://env", 1);
  ::setenv("SORVO_PROJECT", "P9", 1);
  auto cfg = Load();
  EXPECT_EQ(cfg->APIBase, "http://env");
  EXPECT_EQ(cfg->Context.ProjectID, "P9");
}

// Numbers and booleans are accepted where text is expected. The text comes from the value, not
// from its spelling in the file: 0x1F gives 31, 2.0 loses its fraction, and true becomes 1. The
// float 1e20 is written out in full, without an exponent.
TEST_F(LoadTest, ScalarsBecomeText) {
  struct Case {
    const char* value;
    const char* want;
  } cases[] = {
      {"''", build::kDefaultApiBase},
      {"8080", "8080"},
      {"-12", "-12"},
      {"0x1F", "31"},
      {"1.5", "1.5"},
      {"2.0", "2"},
      {"1e20", "100000000000000000000"},
      {"-2.5e-3", "-0.0025"},
      {"true", "1"},
      {"false", "0"},
  };
  const std::string path = useConfigFile();
  for (const auto& c : cases) {
    // api_base has to stand before the [context] header; after it, the key would belong to that
    // table.
    writeFile(path,
              std::string("api_base = ") + c.value + "\n[context]\nproject_id = " + c.value + "\n");
    auto cfg = Load();
    ASSERT_TRUE(cfg.ok()) << c.value << ": " << cfg.error().message();
    EXPECT_EQ(cfg->APIBase, c.want) << c.value;
    // Only api_base falls back to the default when empty.
    EXPECT_EQ(cfg->Context.ProjectID, std::string(c.value) == "''" ? "" : c.want) << c.value;
  }
}

TEST_F(LoadTest, KeysMatchExactlyThenWithoutCase) {
  const std::string path = useConfigFile();
  writeFile(path, "API_Base = 'http://upper'\n[CONTEXT]\nProject_ID = 'P1'\nWORKSPACE_ID = 'W1'\n");
  auto cfg = Load();
  ASSERT_TRUE(cfg.ok()) << cfg.error().message();
  EXPECT_EQ(cfg->APIBase, "http://upper");
  EXPECT_EQ(cfg->Context.ProjectID, "P1");
  EXPECT_EQ(cfg->Context.WorkspaceID, "W1");

  // The exact spelling wins although the other one comes first in the file.
  writeFile(path, "API_BASE = 'http://upper'\napi_base = 'http://exact'\n");
  EXPECT_EQ(Load()->APIBase, "http://exact");
}

// Load collects the conversion failures and reports them together, one per line, instead of
// stopping at the first. They are sorted by setting name, not by place in the file: workspace_id
// stands first in its file but is listed after project_id. Names appear in their standard
// spelling, so CONTEXT is reported as context. The api_base under [context] is a different key
// from the root one and raises no complaint.
TEST_F(LoadTest, UnusableTypesFailWithEveryOffendingKey) {
  const std::string head = "parse config ";
  const std::string intro = ": decoding failed due to the following error(s):\n\n";
  struct Case {
    const char* file;
    const char* lines;
  } cases[] = {
      {"api_base = ['a']\n", "'api_base' expected type 'string', got unconvertible type 'array'"},
      {"api_base = {a = 1}\n", "'api_base' expected type 'string', got unconvertible type 'table'"},
      {"context = 'x'\n", "'context' expected a map or struct, got \"string\""},
      {"context = [1]\n", "'context' expected a map or struct, got \"array\""},
      {"[context]\nworkspace_id = 1979-05-27T07:32:00Z\nproject_id = 07:32:00\n"
       "api_base = 'ignored'\n",
       "'context.project_id' expected type 'string', got unconvertible type 'time'\n"
       "'context.workspace_id' expected type 'string', got unconvertible type 'date-time'"},
      {"CONTEXT = 1\napi_base = 1979-05-27\n",
       "'api_base' expected type 'string', got unconvertible type 'date'\n"
       "'context' expected a map or struct, got \"integer\""},
  };
  const std::string path = useConfigFile();
  for (const auto& c : cases) {
    writeFile(path, c.file);
    auto cfg = Load();
    ASSERT_FALSE(cfg.ok()) << c.file;
    EXPECT_EQ(cfg.error().message(), head + path + intro + c.lines);
    // No system call failed, so callers looking for an Os error must find none.
    EXPECT_EQ(errors::find(cfg.error(), errors::Kind::Os), nullptr);
  }
}

TEST_F(LoadTest, SyntaxErrorIsOneLine) {
  const std::string path = useConfigFile();
  const std::string prefix = "load config " + path + ": toml: line ";
  // In order: a missing value, an unclosed string, a repeated key, an unclosed header, and the
  // byte 0xFF, which never occurs in UTF-8.
  for (const char* bad :
       {"api_base = \n", "a = \"open\nb = 1\n", "a = 1\na = 2\n", "[x\n", "k = \"\xff\"\n"}) {
    writeFile(path, bad);
    auto cfg = Load();
    ASSERT_FALSE(cfg.ok()) << bad;
    const std::string& msg = cfg.error().message();
    EXPECT_EQ(msg.rfind(prefix, 0), 0u) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
  writeFile(path, "a = 1\n\nb = \n");
  // Lines and columns count from 1. The third line, "b = ", has four characters, so the missing
  // value is noticed at column 5, where the line ends.
  EXPECT_EQ(Load().error().message().rfind(prefix + "3 (column 5): ", 0), 0u)
      << Load().error().message();
}

TEST_F(LoadTest, ReadFailureIsAnOsError) {
  const std::string path = useConfigFile("config-dir");
  // A directory can be opened for reading, but reading from it fails with EISDIR, which exercises
  // the read step rather than the open step.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  auto cfg = Load();
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error().message(), "load config " + path + ": read " + path + ": is a directory");
  // The Os error sits beneath the "load config" message, and find must still reach it.
  const errors::Error* os = errors::find(cfg.error(), errors::Kind::Os);
  ASSERT_NE(os, nullptr);
  EXPECT_EQ(os->osErrno(), EISDIR);
}

TEST_F(LoadTest, UnreadableFile) {
  const std::string path = useConfigFile();
  support::runAsOrdinaryUser({dir}, [&] {
    writeFile(path, "api_base = 'x'\n");
    // The mode is cleared after writing, so the file can be seen but not opened. That is a
    // failure, not a reason to fall back to defaults.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    auto cfg = Load();
    ASSERT_FALSE(cfg.ok());
    EXPECT_EQ(cfg.error().message(),
              "load config " + path + ": open " + path + ": permission denied");
  });
}

TEST_F(LoadTest, UnexaminablePathGivesDefaults) {
  const std::string locked = dir + "/locked";
  ::setenv("SORVO_CONFIG", (locked + "/config.toml").c_str(), 1);
  support::runAsOrdinaryUser({dir}, [&] {
    ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
    writeFile(locked + "/config.toml", "api_base = 'x'\n");
    // Without search permission on the directory, even asking whether the file exists fails. Load
    // treats that as no file, unlike the unreadable file above; had the file been read, APIBase
    // would be x.
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    auto cfg = Load();
    ASSERT_TRUE(cfg.ok()) << cfg.error().message();
    EXPECT_EQ(cfg->APIBase, build::kDefaultApiBase);
  });
}

}  // namespace
}  // namespace sorvo::config
