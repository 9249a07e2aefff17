// Reading the answers document: its two shapes, standard input, and the
// failures that stop a draft before anything is sent.
#include "commands/request_answers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace sorvo::commands {
namespace {

namespace fs = std::filesystem;

using records::Answer;
using records::Selection;
using Selections = std::vector<Selection>;

// Gives each test a directory of its own and two ways to feed the reader: a file in that
// directory, or a pipe in place of standard input.
class ReadAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps parallel runs apart, the test name keeps tests within one run apart.
    m_dir = fs::temp_directory_path() /
            ("sorvo-answers-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process IDs are reused, so an earlier run that ended before TearDown may have left this
    // directory behind.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  std::string file(const std::string& text) {
    const fs::path path = m_dir / "answers.json";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the path is returned. A further call in the same test replaces the text.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Reads `text` through a pipe standing in for standard input, fed from
  // another thread so that a text larger than the pipe cannot block.
  errors::Result<Answers> fromStdin(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) return errors::fromErrno(errno, "pipe");
    // The thread closes the write end when it is done, even after a failed write; without that the
    // reader would wait for the end of input forever.
    std::thread feeder([fd = fds[1], &text] {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    auto result = readAnswers("-", fds[0]);
    ::close(fds[0]);
    // The thread refers to `text`, so it must finish before this call returns.
    feeder.join();
    return result;
  }

  fs::path m_dir;
};

// The worked example: A and C for P1, a custom T for P2.
const std::vector<Answer> kExample = {
    {"P1", Selections{{"A", false}, {"C", false}}},
    {"P2", Selections{{"T", true}}},
};
// C leaves out "custom" where A spells it out; kExample expects false for both.
constexpr const char* kExampleList =
    R"([{"solution_path_id":"P1","selections":[{"label":"A","custom":false},)"
    R"({"label":"C"}]},{"solution_path_id":"P2","selections":[{"label":"T","custom":true}]}])";

TEST_F(ReadAnswers, BothShapesGiveTheSameList) {
  const std::string list = kExampleList;
  // The second document also carries a key the decoder does not know, which must not disturb the
  // result.
  const std::string documents[] = {
      list,
      "{\"answers\":" + list + ",\"note\":{\"ignored\":[1,2]}}",
      // Unicode white space around either shape is trimmed before the shape
      // is chosen: this is still the list.
      "\xC2\xA0 \n\t\xE3\x80\x80" + list + "\n\xE2\x80\xA8",
      "\n {\"answers\":" + list + "}\n",
  };
  for (const std::string& doc : documents) {
    SCOPED_TRACE(doc);
    // With -1 as the descriptor, any read of standard input would fail, so success shows that only
    // the file was used.
    auto read = readAnswers(file(doc), -1);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->list, kExample);
  }
}

// One read takes at most 64 KiB, so 200 KiB of blanks on each side need at least seven reads. The
// blanks must also be trimmed before "[" can be seen as the first character.
TEST_F(ReadAnswers, StandardInputIsReadToItsEnd) {
  // Larger than one read, so the reader must loop.
  std::string padding(200 * 1024, ' ');
  auto read = fromStdin(padding + kExampleList + padding);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->list, kExample);
}

// A missing key and a null both give nullopt, while [] gives a list that is present and empty.
// Comparing the optionals tells the two apart.
TEST_F(ReadAnswers, MissingSelectionsStayAbsentAndEmptyOnesEmpty) {
  auto read =
      readAnswers(file(R"([{"solution_path_id":"P1"},{"solution_path_id":"P2","selections":null},)"
                       R"({"solution_path_id":"P3","selections":[]}])"),
                  -1);
  ASSERT_TRUE(read.ok()) << read.error().message();
  const std::vector<Answer> want = {
      {"P1", std::nullopt}, {"P2", std::nullopt}, {"P3", Selections{}}};
  EXPECT_EQ(read->list, want);
}

// "[]" takes the array branch and the others the object branch. Even null decodes there, as an
// object without answers, so the entry check refuses it and not the decoder.
TEST_F(ReadAnswers, DocumentsWithoutAnswersAreRefused) {
  for (const char* doc : {"[]", "{}", " {\"answers\": []} ", "{\"answers\":null}", "null"}) {
    SCOPED_TRACE(doc);
    auto read = readAnswers(file(doc), -1);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "answers must contain at least one entry");
    EXPECT_EQ(read.error().kind(), errors::Kind::Message);
  }
}

// Covers texts that end too early, values of the wrong type, and a complete list followed by more
// JSON.
TEST_F(ReadAnswers, UndecodableDocumentsAreInvalidJson) {
  const char* documents[] = {
      "",
      "  \n\n ",
      "[",
      "[1]",
      R"({"answers":{"solution_path_id":"P1"}})",
      R"([{"solution_path_id":7}])",
      R"([{"solution_path_id":"P1","selections":[{"custom":"yes"}]}])",
      R"([{"solution_path_id":"P1"}] [])",
      "\"answers\"",
  };
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    auto read = readAnswers(file(doc), -1);
    ASSERT_FALSE(read.ok());
    const std::string& message = read.error().message();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(message.rfind("invalid answers JSON: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("invalid answers JSON: ").size());
    // The decoder's failure stays reachable.
    ASSERT_NE(read.error().inner(), nullptr);
  }
}

TEST_F(ReadAnswers, ReadFailuresAreTheSystemsOwn) {
  const std::string missing = (m_dir / "missing.json").string();
  auto absent = readAnswers(missing, -1);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_EQ(absent.error().osErrno(), ENOENT);

  // A directory can be opened for reading, so the failure comes from the read and the message
  // names that step.
  auto directory = readAnswers(m_dir.string(), -1);
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message(), "read " + m_dir.string() + ": is a directory");

  // The path "-" is reported as /dev/stdin, since a descriptor has no file name to show.
  auto closed = readAnswers("-", -1);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace sorvo::commands
