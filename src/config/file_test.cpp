/*
 * Runs Set, Clear and Load against real files in the fixture's temporary directory and checks what
 * stays on disk: contents, permission bits, links and leftover names. Each test points the
 * configuration path at a place under dir through an environment variable or useConfigFile,
 * prepares that place, then makes the call. Set is expected to replace the file by way of a
 * temporary file beside it, and to rewrite the file in place when its directory refuses new names.
 * Exact directory listings therefore recur after Set: a forgotten temporary file would show up as
 * an extra name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/test_env.hpp"
#include "support/unprivileged.hpp"

namespace sorvo::config {
namespace {

using FileTest = testing::ConfigEnvTest;
using Names = std::vector<std::string>;

TEST_F(FileTest, NewFileAndDirectoriesArePrivate) {
  ::setenv("XDG_CONFIG_HOME", (dir + "/a/b").c_str(), 1);
  // Three levels are missing here, so one Set has to create a, b and sorvo as well as the file.
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  for (const char* sub : {"/a", "/a/b", "/a/b/sorvo"}) EXPECT_EQ(modeOf(dir + sub), 0700u) << sub;
  EXPECT_EQ(modeOf(dir + "/a/b/sorvo/config.toml"), 0600u);
  EXPECT_EQ(listDir(dir + "/a/b/sorvo"), Names{"config.toml"});
}

TEST_F(FileTest, ExistingModesAreKept) {
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const std::string sorvoDir = dir + "/sorvo";
  const std::string path = sorvoDir + "/config.toml";
  // The umask filters this mode, so the 0755 expected below holds under a umask such as 022. Both
  // modes differ from the 0700 and 0600 that new entries get, so a reset would show.
  ASSERT_EQ(::mkdir(sorvoDir.c_str(), 0755), 0);
  writeFile(path, "api_base = 'x'\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  EXPECT_EQ(modeOf(sorvoDir), 0755u);
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(readFile(path), "api_base = 'x'\n\n[context]\nproject_id = 'P1'\n");
}

TEST_F(FileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
  ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "/conf").c_str(), 0700), 0);
  const std::string target = dir + "/real/target.toml";
  writeFile(target, "api_base = 'x'\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // A chain: config.toml -> hop.toml -> ../real/target.toml (relative links).
  ASSERT_EQ(::symlink("../real/target.toml", (dir + "/conf/hop.toml").c_str()), 0);
  // A relative link resolves from the directory that holds it, so both hops start in conf and the
  // second leaves it through "..".
  ASSERT_EQ(::symlink("hop.toml", useConfigFile("conf/config.toml").c_str()), 0);

  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  struct stat st {};
  // lstat examines the link itself; stat would follow it and could never report a link.
  ASSERT_EQ(::lstat((dir + "/conf/config.toml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(target), "api_base = 'x'\n\n[context]\nproject_id = 'P1'\n");
  EXPECT_EQ(modeOf(target), 0640u);
  // Neither the target's directory nor the link's may keep a temporary file.
  EXPECT_EQ(listDir(dir + "/real"), Names{"target.toml"});
  EXPECT_EQ(listDir(dir + "/conf"), (Names{"config.toml", "hop.toml"}));
}

TEST_F(FileTest, DanglingLinkGetsItsTargetCreated) {
  const std::string link = useConfigFile();
  ASSERT_EQ(::symlink("made.toml", link.c_str()), 0);
  ASSERT_TRUE(Set("context.workspace_id", "W1").ok());
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(dir + "/made.toml"), "[context]\nworkspace_id = 'W1'\n");
  // With no earlier file to copy a mode from, the target gets the private mode of a new file.
  EXPECT_EQ(modeOf(dir + "/made.toml"), 0600u);
}

TEST_F(FileTest, FailedWriteLeavesOldFileIntact) {
  const std::string path = useConfigFile();
  const std::string old = "# hand written\napi_base = \"https://old.test/v1\"\n";
  writeFile(path, old);
  // A file size limit makes the write fail part way, as a full disk would.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The limit and the ignored signal would hamper the rest of the test process, so they are set in
  // a child. It leaves through _exit, which skips the destructors and exit handlers it shares with
  // the parent.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes is far less than the 4096-byte value set below. With SIGXFSZ ignored, the
    // write returns EFBIG instead of the signal ending the child.
    struct rlimit limit = {16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto st = Set("context.project_id", std::string(4096, 'p'));
    const errors::Error* os = st.ok() ? nullptr : errors::find(st.error(), errors::Kind::Os);
    // rfind from position 0 is a prefix test, as the end of the temporary name varies. The prefix
    // shows that the failing write went to the temporary file, not to config.toml.
    bool want = os != nullptr && os->osErrno() == EFBIG &&
                os->message().rfind("write " + dir + "/.config.toml.tmp-", 0) == 0;
    ::_exit(want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read, so this comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "Set did not fail with a write error";
  EXPECT_EQ(readFile(path), old);
  // The half-written temporary file must be gone as well.
  EXPECT_EQ(listDir(dir), Names{"config.toml"});
}

// No temporary file can go beside a file in a directory the user may not
// write to; a file the user may write is then rewritten in place.
TEST_F(FileTest, ReadOnlyDirectoryRewritesAWritableFileInPlace) {
  struct Case {
    const char* name;
    const char* configFile;  // what SORVO_CONFIG names, inside the temp dir
    const char* realFile;    // the file it leads to
  };
  const Case cases[] = {
      {"plain file", "ro/config.toml", "ro/config.toml"},
      {"link to a file in a read-only directory", "conf/config.toml", "ro/target.toml"},
  };
  // Permission bits do not hold back the superuser, so the read-only directory has an effect only
  // for an ordinary user.
  support::runAsOrdinaryUser({dir}, [&] {
    ASSERT_EQ(::mkdir((dir + "/conf").c_str(), 0700), 0);
    ASSERT_EQ(::symlink("../ro/target.toml", (dir + "/conf/config.toml").c_str()), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string ro = dir + "/ro";
      const std::string real = dir + "/" + c.realFile;
      ASSERT_EQ(::mkdir(ro.c_str(), 0700), 0);
      writeFile(real, "api_base = 'x'\n");
      ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
      struct stat before {};
      ASSERT_EQ(::stat(real.c_str(), &before), 0);
      // This comes after the file is in place: 0500 still allows listing and opening, but no new
      // names.
      ASSERT_EQ(::chmod(ro.c_str(), 0500), 0);
      useConfigFile(c.configFile);

      auto st = Set("context.project_id", "P1");
      ASSERT_TRUE(st.ok()) << st.error().message();
      EXPECT_EQ(readFile(real), "api_base = 'x'\n\n[context]\nproject_id = 'P1'\n");
      EXPECT_EQ(modeOf(real), 0640u);
      struct stat after {};
      ASSERT_EQ(::stat(real.c_str(), &after), 0);
      // An unchanged inode proves the rewrite was in place; renaming a new file over the old one
      // would change it.
      EXPECT_EQ(after.st_ino, before.st_ino);
      // Adding 3 skips "ro/", so "ro/target.toml" gives "target.toml".
      EXPECT_EQ(listDir(ro), Names{c.realFile + 3});
      EXPECT_TRUE(std::filesystem::is_symlink(dir + "/conf/config.toml"));

      // Names can be removed only from a writable directory, and the next case's mkdir fails if ro
      // still exists.
      ASSERT_EQ(::chmod(ro.c_str(), 0700), 0);
      std::filesystem::remove_all(ro);
    }
  });
}

// When the in-place rewrite fails too, its own failure is reported, naming
// the file the user asked for.
TEST_F(FileTest, ReadOnlyDirectoryFailuresNameTheFile) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    mode_t mode;
    rlim_t sizeLimit;  // 0: none
    const char* op;
    int err;
    const char* text;
  };
  const Case cases[] = {
      {"no file to rewrite", nullptr, 0, 0, "open", EACCES, "permission denied"},
      {"read-only file", "api_base = 'x'\n", 0400, 0, "open", EACCES, "permission denied"},
      {"write fails part way", "api_base = 'x'\n", 0600, 16, "write", EFBIG, "file too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = useConfigFile();
    // Drops the file of the previous case, whose mode may be 0400 and would block writeFile. In
    // the first round there is nothing to remove, so the result is ignored.
    std::remove(path.c_str());
    support::runAsOrdinaryUser({dir}, [&] {
      if (c.content != nullptr) {
        writeFile(path, c.content);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      }
      ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
      if (c.sizeLimit != 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The old content is 15 bytes and fits under the limit of 16; the new text with its
        // 4096-byte value does not.
        struct rlimit limit = {c.sizeLimit, c.sizeLimit};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      }
      auto st = Set("context.project_id", std::string(4096, 'p'));
      ASSERT_FALSE(st.ok());
      const errors::Error* os = errors::find(st.error(), errors::Kind::Os);
      ASSERT_NE(os, nullptr) << st.error().message();
      EXPECT_EQ(os->osErrno(), c.err);
      // The message has the path of the configuration file itself, not that of a temporary file
      // that could not be made.
      EXPECT_EQ(st.error().message(), std::string(c.op) + " " + path + ": " + c.text);
    });
    EXPECT_EQ(listDir(dir), c.content ? Names{"config.toml"} : Names{});
    // The new size is reserved before the old bytes are overwritten, so a
    // write that cannot fit leaves the old content whole.
    if (c.content != nullptr) {
      EXPECT_EQ(readFile(path), c.content);
    }
    // The next case needs write permission here to remove the old file and create its own.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  }
}

// The directory is made where the kernel leads the file's path: through the
// link first, then "..".
TEST_F(FileTest, MissingDirectoriesAreMadeWhereThePathLeads) {
  for (const char* sub : {"/conf", "/elsewhere", "/elsewhere/target"}) {
    ASSERT_EQ(::mkdir((dir + sub).c_str(), 0755), 0) << sub;
  }
  ASSERT_EQ(::symlink("../elsewhere/target", (dir + "/conf/lnk").c_str()), 0);
  // The kernel follows lnk to elsewhere/target, and ".." then gives elsewhere, so the file belongs
  // in elsewhere/new/sub. Shortening the text "lnk/.." first would wrongly give conf/new/sub.
  useConfigFile("conf/lnk/../new/sub/config.toml");

  auto st = Set("context.project_id", "P1");
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(readFile(dir + "/elsewhere/new/sub/config.toml"), "[context]\nproject_id = 'P1'\n");
  EXPECT_EQ(modeOf(dir + "/elsewhere/new"), 0700u);
  EXPECT_EQ(modeOf(dir + "/elsewhere/new/sub"), 0700u);
  EXPECT_EQ(modeOf(dir + "/elsewhere/new/sub/config.toml"), 0600u);
  EXPECT_EQ(listDir(dir + "/conf"), Names{"lnk"});
  EXPECT_EQ(Load()->Context.ProjectID, "P1");
}

TEST_F(FileTest, DirectoryThatCannotBeMadeIsAnOsError) {
  writeFile(dir + "/plain", "");
  ::setenv("SORVO_CONFIG", (dir + "/plain/sub/config.toml").c_str(), 1);
  auto st = Set("context.project_id", "P1");
  ASSERT_FALSE(st.ok());
  // The error names plain, the existing file that blocks the path, rather than the sub directory
  // below it.
  EXPECT_EQ(st.error().message(), "mkdir " + dir + "/plain: not a directory");
  EXPECT_NE(errors::find(st.error(), errors::Kind::Os), nullptr);
}

TEST_F(FileTest, ClearRemovesOnlyTheFile) {
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ASSERT_TRUE(Set("context.project_id", "P1").ok());
  ASSERT_TRUE(Clear().ok());
  // The second call finds no file and must still succeed, so Clear can be repeated.
  ASSERT_TRUE(Clear().ok());
  EXPECT_EQ(listDir(dir + "/sorvo"), Names{});
  EXPECT_EQ(Load()->Context.ProjectID, "");

  ::setenv("XDG_CONFIG_HOME", (dir + "/nowhere").c_str(), 1);
  // A missing directory counts as already cleared too.
  EXPECT_TRUE(Clear().ok());
}

}  // namespace
}  // namespace sorvo::config
