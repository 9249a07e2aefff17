/*
 * Checks lexical cleaning against a table, then how the configuration path is picked from the
 * environment: SORVO_CONFIG as it stands, else a base from XDG_CONFIG_HOME, else one from HOME.
 * The fixture unsets these variables before each test, so a test sets those it depends on. The
 * last two tests send loading, setting and clearing through the same choice, once failing and once
 * succeeding.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"
#include "config/path_clean.hpp"
#include "config/test_env.hpp"

namespace sorvo::config {
namespace {

using testing::ConfigEnvTest;

// In "a/b/../../.." the first two ".." pop "b" and "a"; the third finds nothing left and stays.
TEST(CleanPath, LexicalRules) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a//b/./c", "a/b/c"},
      {"/x//y/", "/x/y"},
      {"./a/", "a"},
      {"a/../b", "b"},
      {"/a/../../b", "/b"},
      {"../a/..", ".."},
      {"a/b/../../..", ".."},
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"./.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

using PathTest = ConfigEnvTest;

TEST_F(PathTest, ExplicitFileIsUsedUnchanged) {
  ::setenv("SORVO_CONFIG", "some//dir/../odd.toml", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(*Path(), "some//dir/../odd.toml");
}

// An empty XDG_CONFIG_HOME counts as not given and falls through to HOME; a relative base is
// accepted and stays relative.
TEST_F(PathTest, BaseDirectoryChoiceAndCleaning) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/xdg//conf/./", "/home/u", "/xdg/conf/sorvo/config.toml"},
      {"rel/./conf", "/home/u", "rel/conf/sorvo/config.toml"},
      {"", "/home//u/", "/home/u/.config/sorvo/config.toml"},
      {"", "home/u", "home/u/.config/sorvo/config.toml"},
  };
  for (const auto& c : cases) {
    ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    ::setenv("HOME", c.home, 1);
    auto path = Path();
    ASSERT_TRUE(path.ok()) << c.xdg;
    EXPECT_EQ(*path, c.want);
  }
}

TEST_F(PathTest, EmptyHomeFailsEveryOperation) {
  ::setenv("HOME", "", 1);
  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("SORVO_CONFIG", "", 1);
  const std::string want = "$HOME is not defined";
  auto path = Path();
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().message(), want);
  auto cfg = Load();
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error().message(), want);
  auto set = Set("context.project_id", "P1");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message(), want);
  auto clear = Clear();
  ASSERT_FALSE(clear.ok());
  EXPECT_EQ(clear.error().message(), want);
}

// HOME names a directory that does not exist, so an operation falling back to it would miss the
// file. The "sorvo" directory is not made here: Set has to create it.
TEST_F(PathTest, AllOperationsUseTheXdgDirectory) {
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::setenv("HOME", "/nonexistent-home", 1);
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  const std::string file = dir + "/sorvo/config.toml";
  EXPECT_EQ(readFile(file), "[context]\nproject_id = 'P1'\n");
  EXPECT_EQ(Load()->Context.ProjectID, "P1");
  ASSERT_TRUE(Clear().ok());
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace sorvo::config
