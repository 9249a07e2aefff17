// OpenURL against a stand-in xdg-open on PATH that records how it was run.
#include "browser/browser.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorvo::browser {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OpenURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Anything left under the
    // same name is removed first, so an old record cannot be taken for a new one.
    m_dir = fs::temp_directory_path() / ("sorvo-browser-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "bin");
    // Holds no program at all; the missing-program test uses it as the whole of PATH.
    fs::create_directories(m_dir / "empty");
    m_record = m_dir / "record";
    // Writes its argument count, its arguments, and where its standard
    // streams lead; renames at the end so a reader never sees half a file.
    std::ofstream(m_dir / "bin" / "xdg-open")
        << "#!/bin/sh\n"
           "streams=$(for fd in 0 1 2; do /usr/bin/readlink /proc/$$/fd/$fd; done)\n"
           "exec 3> '"
        << m_record.string()
        << ".tmp'\n"
           "echo \"$#\" >&3\n"
           "for a in \"$@\"; do echo \"$a\" >&3; done\n"
           "echo \"$streams\" >&3\n"
           "exec 3>&-\n"
           "mv '"
        << m_record.string() << ".tmp' '" << m_record.string() << "'\n";
    // The stream above created a plain file; without the execute bit it could not be started as a
    // program.
    fs::permissions(m_dir / "bin" / "xdg-open", fs::perms::owner_all);
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setPath((m_dir / "bin").string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    setPath(m_oldPath);
    fs::remove_all(m_dir);
  }

  static void setPath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

  // What the stand-in recorded, once it has run (bounded wait).
  std::string record() const {
    // OpenURL returns without waiting for the program, so the record may appear later. If it does
    // not appear within ten seconds, the result is an empty string, which fails the caller's
    // comparison.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(m_record) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::ifstream in(m_record);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path m_dir;
  fs::path m_record;
  std::string m_oldPath;
};

TEST_F(OpenURLTest, HandsAWebAddressOverAsTheOnlyArgumentWithNullStreams) {
  for (const std::string url : {"https://x.test/device?code=A B", "HTTP://x.test/"}) {
    SCOPED_TRACE(url);
    // Without this, the second pass would find the first URL's record and return it at once.
    fs::remove(m_record);
    const errors::Status st = OpenURL(url);
    ASSERT_TRUE(st.ok()) << st.error().message();
    // The leading 1 is the argument count: the space in "A B" must not split the URL in two. The
    // three last lines are where descriptors 0, 1 and 2 lead.
    EXPECT_EQ(record(), "1\n" + url + "\n/dev/null\n/dev/null\n/dev/null\n");
  }
}

TEST_F(OpenURLTest, AnythingButHttpOrHttpsIsRefusedAndNothingRuns) {
  // The prefix is compared from the very first character and nothing is trimmed, so a leading
  // blank is enough for a refusal, and so is "https:/" with a single slash.
  const struct {
    std::string url;
    const char* message;
  } cases[] = {
      {"--help", "not an http or https URL: \"--help\""},
      {"-https://x.test", "not an http or https URL: \"-https://x.test\""},
      {"file:///etc/passwd", "not an http or https URL: \"file:///etc/passwd\""},
      {" https://x.test", "not an http or https URL: \" https://x.test\""},
      {"https:/x.test", "not an http or https URL: \"https:/x.test\""},
      {"", "not an http or https URL: \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const errors::Status st = OpenURL(c.url);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), c.message);
  }
  EXPECT_FALSE(fs::exists(m_record));
}

TEST_F(OpenURLTest, AMissingProgramIsTheFailureToStartIt) {
  // The search for xdg-open now finds nothing. The failure to start still reaches the caller,
  // although OpenURL does not wait for a program that did start.
  setPath((m_dir / "empty").string());
  const errors::Status st = OpenURL("https://x.test/");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "start xdg-open: no such file or directory");
}

}  // namespace
}  // namespace sorvo::browser
