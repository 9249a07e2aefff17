// The configuration path as users really give it, against the built binary:
// a file nested deeper than any configuration, a device node, a FIFO, a link
// to one of them, and a file size limit (ulimit -f).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fifo.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string dotted(size_t parts) {
  std::string key = "a";
  for (size_t i = 1; i < parts; ++i) key += ".a";
  return key;
}

class ConfigFile : public ::testing::Test {
 protected:
  // The binary with SORVO_CONFIG at `config`; no service is reached by the
  // commands used here before the file is read or written. With
  // `sizeLimitBlocks`, under "ulimit -f" (blocks of 512 bytes).
  support::ProcessResult sorvo(const fs::path& config, Strings args,
                               const std::string& sizeLimitBlocks = "") const {
    support::ProcessOptions options{
        .program = support::sorvoBinary(),
        .args = std::move(args),
        .env =
            support::signedInUser(m_dir, "http://127.0.0.1:1", {{"SORVO_CONFIG", config.string()}}),
        // A run that blocks fails the test rather than holding it.
        .timeout = std::chrono::seconds(10),
    };
    if (!sizeLimitBlocks.empty()) {
      options.args.insert(
          options.args.begin(),
          {"-c", "ulimit -f " + sizeLimitBlocks + "; exec \"$0\" \"$@\"", options.program});
      options.program = "/bin/sh";
    }
    return support::runProgram(options);
  }

  // A character device with the numbers of /dev/null, made here: sorvo is
  // never pointed at a real system file.
  fs::path makeNullDevice() const {
    const fs::path node = m_dir / "null";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
      ADD_FAILURE() << "mknod: " << std::strerror(errno) << " (the tests run as root)";
    }
    return node;
  }

  static bool isNullDevice(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == ::makedev(1, 3);
  }

  support::TestDirectory m_tmp{"sorvo-config-file"};
  const fs::path m_dir = m_tmp.path();
  const fs::path m_config = m_dir / "config.toml";
};

TEST_F(ConfigFile, NestingDeeperThanAnyConfigurationIsRefusedBeforeParsing) {
  struct Case {
    const char* name;
    Strings args;
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"dotted key 30,000 deep",
       {"workspace", "switch", "W1"},
       dotted(30000) + " = 1\n",
       "line 1 (column 1)"},
      {"dotted key 100,000 deep",
       {"auth", "status"},
       dotted(100000) + " = 1\n",
       "line 1 (column 1)"},
      {"header 100,000 deep",
       {"auth", "status"},
       "[" + dotted(100000) + "]\n",
       "line 1 (column 1)"},
      {"one level too many",
       {"workspace", "switch", "W1"},
       "api_base = 'http://h'\n[context]\n" + dotted(1024) + " = 1\n",
       "line 3 (column 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_tmp.write("config.toml", c.text);
    const auto r = sorvo(m_config, c.args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sorvo: load config " + m_config.string() + ": toml: " + c.where +
                         ": nested deeper than 1024 levels\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(support::readFile(m_config) == c.text) << "the file was changed";
  }
}

TEST_F(ConfigFile, NestingAtTheLimitIsReadAndWrittenBack) {
  m_tmp.write("config.toml", "[context]\n" + dotted(1023) + " = 1\n");
  for (const char* id : {"W1", "W2"}) {
    const auto r = sorvo(m_config, {"workspace", "switch", id});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Workspace set to " + std::string(id) + "\n");
  }
  const std::string text = support::readFile(m_config);
  EXPECT_EQ(text.rfind("[context]\nworkspace_id = 'W2'\n\n[context.a]\n", 0), 0u);
  EXPECT_NE(text.find("\n[context." + dotted(1022) + "]\na = 1\n"), std::string::npos);
}

TEST_F(ConfigFile, ADeviceNodeOrALinkToOneIsWrittenInPlace) {
  const fs::path node = makeNullDevice();
  const fs::path link = m_dir / "link.toml";
  fs::create_symlink(node, link);
  for (const fs::path& path : {node, link}) {
    SCOPED_TRACE(path.filename());
    const auto r = sorvo(path, {"workspace", "switch", "W1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Workspace set to W1\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(isNullDevice(node));
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), node);
}

// A device that never ends (the numbers of /dev/zero) is read no further
// than any configuration could reach.
TEST_F(ConfigFile, ADeviceThatNeverEndsIsReadUpToALimit) {
  const fs::path zero = m_dir / "zero";
  ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0) << std::strerror(errno);
  const auto r = sorvo(zero, {"auth", "status"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "sorvo: load config " + zero.string() + ": read " + zero.string() +
                       ": file too large\n");
}

TEST_F(ConfigFile, AFifoNeverBlocksAndStaysAFifo) {
  const fs::path fifo = m_dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // Nobody reads it: writing fails at once, as a system failure.
  const auto alone = sorvo(fifo, {"workspace", "switch", "W1"});
  EXPECT_FALSE(alone.timedOut);
  EXPECT_EQ(alone.status, 3);
  EXPECT_EQ(alone.err, "sorvo: open " + fifo.string() + ": no such device or address\n");
  EXPECT_EQ(alone.out, "");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // With a reader, it is read as empty and the new file goes through it.
  support::FifoReader reader(fifo);
  ASSERT_TRUE(reader.opened());
  const auto read = sorvo(fifo, {"workspace", "switch", "W1"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "Workspace set to W1\n");
  EXPECT_EQ(reader.take(), "[context]\nworkspace_id = 'W1'\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ConfigFile, AFileSizeLimitIsAWriteFailureThatLeavesTheFileAsItWas) {
  const std::string old = "api_base = 'http://h'\n";
  m_tmp.write("config.toml", old);
  const auto r = sorvo(m_config, {"workspace", "switch", std::string(2000, 'w')}, "1");
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("sorvo: write " + m_dir.string() + "/.config.toml.tmp-", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with(": file too large\n")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(support::readFile(m_config), old);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, Strings{"config.toml"});
}

// Wherever the API base comes from, one typed without its scheme fails
// before anything is sent, with a line that says what to write.
TEST_F(ConfigFile, AnApiBaseWithoutSchemeSaysWhatToWrite) {
  std::ofstream(m_config) << "api_base = 'example.org'\n";
  struct Case {
    const char* name;
    Strings args;
    support::Vars changes;
    std::string url;
  };
  const Case cases[] = {
      {"SORVO_API_BASE",
       {"auth", "status"},
       {{"SORVO_API_BASE", "127.0.0.1:18787"}},
       "127.0.0.1:18787/user"},
      {"--api-base",
       {"auth", "status", "--api-base", "localhost:18787"},
       {},
       "localhost:18787/user"},
      {"the file", {"auth", "status"}, {{"SORVO_API_BASE", ""}}, "example.org/user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Vars changes = c.changes;
    changes["SORVO_CONFIG"] = m_config.string();
    const auto r =
        support::runProgram({.program = support::sorvoBinary(),
                             .args = c.args,
                             .env = support::signedInUser(m_dir, "http://127.0.0.1:1", changes),
                             .timeout = std::chrono::seconds(10)});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sorvo: parse \"" + c.url +
                         "\": no scheme: write the API base with http:// or https:// in front "
                         "(--api-base, SORVO_API_BASE or api_base in the configuration file)\n");
  }
}

}  // namespace
}  // namespace sorvo
