/*
 * Drives loadTree through its opener parameter, after its stat has succeeded, to tell a path that
 * vanished (an empty optional) from an open refused for another reason (a wrapped error).
 */
#include "config/toml_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/test_env.hpp"

namespace sorvo::config {
namespace {

using TomlFileTest = testing::ConfigEnvTest;

// Openers that change the file system just before the open, as another
// process that rewrites the file would.
int removeThenOpen(const std::string& path) {
  ::unlink(path.c_str());
  return openForReading(path);
}

int replaceDirectoryThenOpen(const std::string& path) {
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::filesystem::remove_all(dir);
  // A plain file now has the parent directory's name, so the open fails with ENOTDIR, where
  // removeThenOpen gets ENOENT.
  std::ofstream(dir) << "now a file";
  return openForReading(path);
}

int refuseToOpen(const std::string&) {
  // EACCES is not a code that counts as vanished.
  errno = EACCES;
  return -1;
}

TEST_F(TomlFileTest, AFileGoneBetweenTheLookAndTheOpenIsMissing) {
  // The order matters: replaceDirectoryThenOpen leaves a plain file at dir/sorvo, on which
  // create_directories would fail.
  for (OpenFile opener : {removeThenOpen, replaceDirectoryThenOpen}) {
    std::filesystem::create_directories(dir + "/sorvo");
    const std::string path = dir + "/sorvo/config.toml";
    writeFile(path, "api_base = 'http://file'\n");
    auto tree = loadTree(path, opener);
    ASSERT_TRUE(tree.ok()) << tree.error().message();
    EXPECT_FALSE(tree->has_value());
  }
}

TEST_F(TomlFileTest, AFileThatIsThereButCannotBeOpenedIsAFailure) {
  const std::string path = dir + "/config.toml";
  writeFile(path, "api_base = 'http://file'\n");
  auto tree = loadTree(path, refuseToOpen);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().message(),
            "load config " + path + ": open " + path + ": permission denied");
  // The errno is read from the inner error, which loadTree wrapped in its prefix.
  EXPECT_EQ(tree.error().inner()->osErrno(), EACCES);
}

}  // namespace
}  // namespace sorvo::config
