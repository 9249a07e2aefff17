// The spec commands against the built binary and a local service: what they
// print, the files they write, the requests they send and how they fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/fifo.hpp"
#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using support::readFile;
using support::Vars;

// Two hours east of UTC, without relying on the zone database.
constexpr const char* kTwoHoursEast = "<+02>-2";

// Runs start in work(), a subdirectory of the test's own, while the configuration lies one level
// up. Tests can therefore list work() and find just what they or the program put there.
class SpecCommands : public ::testing::Test {
 protected:
  // The directory has to exist before the first run, because it is the child's working directory.
  SpecCommands() {
    fs::create_directories(work());
    writeConfig("[context]\nproject_id = 'P1'\n");
  }

  fs::path work() const { return m_dir / "work"; }
  fs::path configPath() const { return m_dir / "config.toml"; }
  // Opening the stream truncates the file, so each call replaces the whole configuration. The
  // temporary stream is closed at the end of the statement, which puts the text on disk before a
  // run reads it.
  void writeConfig(const std::string& text) const { std::ofstream(configPath()) << text; }

  // The environment of a logged-in user with project P1 selected; `extra`
  // replaces or adds variables (an empty value removes one).
  Vars environment(const Vars& extra = {}) const {
    // Defaults go in first and extra is laid over them by key, so a test can replace even
    // SORVO_CONFIG.
    Vars changes = {{"SORVO_CONFIG", configPath().string()}};
    for (const auto& [k, v] : extra) changes[k] = v;
    return support::signedInUser(m_dir, svc.baseUrl(), changes);
  }

  // `timeoutSeconds` bounds a run that might block.
  support::ProcessResult sorvo(Strings args, const Vars& extra = {},
                               int timeoutSeconds = 30) const {
    // Relative paths given to -o are resolved against this working directory.
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = environment(extra),
                                .cwd = work().string(),
                                .timeout = std::chrono::seconds(timeoutSeconds)});
  }

  // The same under "ulimit -f <blocks>" (512 bytes each), set in the child.
  support::ProcessResult sorvoUnderSizeLimit(Strings args, const std::string& blocks) const {
    // With sh -c, the first argument after the script becomes $0 and the rest become "$@", so the
    // arguments reach the binary unsplit and without another round of quoting. The exec keeps the
    // limit and replaces the shell, so the status or signal reported is that of the binary itself.
    Strings shellArgs = {"-c", "ulimit -f " + blocks + "; exec \"$0\" \"$@\"",
                         support::sorvoBinary()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return support::runProgram({.program = "/bin/sh",
                                .args = std::move(shellArgs),
                                .env = environment(),
                                .cwd = work().string()});
  }

  // The same with standard output on /dev/full, where every write fails.
  support::ProcessResult sorvoToFullDevice(Strings args) const {
    // Standard error is not redirected, so the message about the failed write can still be
    // captured.
    Strings shellArgs = {"-c", "exec \"$0\" \"$@\" >/dev/full", support::sorvoBinary()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return support::runProgram({.program = "/bin/sh",
                                .args = std::move(shellArgs),
                                .env = environment(),
                                .cwd = work().string()});
  }

  static unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. If stat
    // fails, the failure is recorded and the zeroed struct gives 0.
    return st.st_mode & 07777;
  }

  // m_dir is initialised from m_tmp, so the order of these two declarations matters.
  support::TestDirectory m_tmp{"sorvo-spec"};
  const fs::path m_dir = m_tmp.path();
  support::HttpService svc;
};

// A spec object; `created` and `request` are inserted as JSON when not empty.
std::string specJson(const std::string& id, const std::string& title, const std::string& created,
                     const std::string& request = "", bool locked = false,
                     const std::string& content = "# body\\n") {
  // The strings are pasted in without escaping. Callers pass JSON text, so a tab in a title is
  // written "\\t" in C++ and reaches the service's answer as \t.
  std::string s = R"({"id":")" + id + R"(","request_id":"r-)" + id + R"(","title":")" + title +
                  R"(","content":")" + content + R"(","locked":)" + (locked ? "true" : "false");
  // The request goes in as a raw JSON value, while the date below is wrapped in quotes. An empty
  // argument leaves the key out altogether, which is how a spec without a request or a date is
  // made.
  if (!request.empty()) s += R"(,"request":)" + request;
  if (!created.empty()) s += R"(,"created_at":")" + created + "\"";
  return s + "}";
}

TEST_F(SpecCommands, ListIsNewestFirstWithTiesInServiceOrder) {
  // Order depends on the instant, not on the text: s2 at 12:00+02:00 is 10:00 UTC, the same as s3,
  // so the two keep the order they were sent in, and s5 at 11:00 UTC goes ahead of both. The body
  // ends in two line feeds for the sake of the JSON cases.
  const std::string body =
      "[" + specJson("s1", "First", "2025-03-01T10:00:00Z", R"({"type":"bug"})", true) + "," +
      specJson("s2", "Tie one", "2025-03-05T12:00:00+02:00", R"({"type":"feature"})") + "," +
      specJson("s3", "Tie two", "2025-03-05T10:00:00Z") + "," + specJson("s4", "No date", "") +
      "," + specJson("s5", "Latest", "2025-03-05T11:00:00Z", R"({"type":"idea"})") + "," +
      specJson("s6",
               "  A   very long\\ttitle that goes on and on until it no longer fits "
               "the column\\n",
               "2025-02-01T00:00:00Z") +
      "]\n\n";
  svc.on("GET", "/spec/", {200, body});

  // A spec without a date counts as year 1 and therefore comes last. The title of s6 has its runs
  // of whitespace, tab included, reduced to single spaces and is cut to 49 characters plus the
  // ellipsis, 50 columns.
  const std::string table =
      "ID  TITLE                                               REQUEST TYPE  LOCKED  CREATED\n"
      "s5  Latest                                              idea          no      2025-03-05\n"
      "s2  Tie one                                             feature       no      2025-03-05\n"
      "s3  Tie two                                                           no      2025-03-05\n"
      "s1  First                                               bug           yes     2025-03-01\n"
      "s6  A very long title that goes on and on until it no…                no      2025-02-01\n"
      "s4  No date                                                           no      0001-01-01\n";
  struct Case {
    Strings args;
    std::string out;
  };
  // The quiet form prints the identifiers in the sorted order of the table, whereas --json leaves
  // the order alone and wins over -q. Extra arguments to list are ignored. Dropping one character
  // from the body leaves one of its two line feeds.
  const Case cases[] = {
      {{"spec", "list"}, table},
      {{"spec", "list", "ignored", "args"}, table},
      {{"--quiet", "spec", "list"}, "s5\ns2\ns3\ns1\ns6\ns4\n"},
      // The service's bytes and order, with one final line feed.
      {{"spec", "list", "--json"}, body.substr(0, body.size() - 1)},
      {{"spec", "list", "--json", "-q"}, body.substr(0, body.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto r = sorvo(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
  for (const auto& req : svc.requests()) {
    EXPECT_EQ(req.target(), "/spec/?project_id=P1");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  }
}

TEST_F(SpecCommands, ListDatesAreTheLocalDay) {
  // The second date is 22:30 UTC on the 6th, so its day in UTC differs from the day written in the
  // text. Two hours east, the dates become 01:30 on the 8th and 00:30 on the 7th.
  svc.on("GET", "/spec/",
         {200, "[" + specJson("s1", "Late", "2025-03-07T23:30:00Z") + "," +
                   specJson("s2", "Early", "2025-03-07T00:30:00+02:00") + "]"});
  const std::string header = "ID  TITLE  REQUEST TYPE  LOCKED  CREATED\n";
  // No TZ is passed here, and the days expected are those of UTC.
  auto utc = sorvo({"spec", "list"});
  EXPECT_EQ(utc.out, header +
                         "s1  Late                 no      2025-03-07\n"
                         "s2  Early                no      2025-03-06\n");
  auto east = sorvo({"spec", "list"}, {{"TZ", kTwoHoursEast}});
  EXPECT_EQ(east.out, header +
                          "s1  Late                 no      2025-03-08\n"
                          "s2  Early                no      2025-03-07\n");
}

TEST_F(SpecCommands, ListAsksForAProjectFirstAndHonoursTheOption) {
  writeConfig("");
  // Neither a token nor a keyring: the project is missed before the login.
  auto none = sorvo({"spec", "list"}, {{"SORVO_TOKEN", ""}});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "sorvo: no project selected: run `sorvo project switch <id>` or pass --project\n");
  EXPECT_EQ(none.out, "");
  // Checked before any answer is registered: the command gave up without contacting the service.
  EXPECT_TRUE(svc.requests().empty());

  // An empty list is a success and still prints the header, with the columns as narrow as their
  // titles.
  svc.on("GET", "/spec/", {200, "[]"});
  auto empty = sorvo({"--project", "P2", "spec", "list"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "ID  TITLE  REQUEST TYPE  LOCKED  CREATED\n");
  EXPECT_EQ(svc.requests().at(0).target(), "/spec/?project_id=P2");
}

TEST_F(SpecCommands, InfoPrintsFourLinesInTheLocalZone) {
  svc.on("GET", "/spec/s1",
         {200, R"({"id":"s1","request_id":"","title":"Dark mode","content":"x","locked":true,)"
               R"("created_at":"2025-03-07T23:30:00Z"})"});
  // An empty request identifier keeps its line, including the space after the colon. 23:30 UTC
  // falls on the next day in the zone used.
  const std::string want = "Dark mode (s1)\nRequest ID: \nLocked: yes\nCreated: 2025-03-08 01:30\n";
  // Quiet changes nothing for info, so both forms are held to the same text.
  for (const Strings& args : {Strings{"spec", "info", "s1"}, Strings{"spec", "info", "-q", "s1"}}) {
    auto r = sorvo(args, {{"TZ", kTwoHoursEast}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

TEST_F(SpecCommands, InfoJsonIsTheRecordEncodedAgainWithoutContent) {
  svc.on("GET", "/spec/s1",
         {200, R"({"extra":1,"created_at":"2025-03-07T23:30:00.50+02:00","title":"T <b>",)"
               R"("content":"a very long markdown document","locked":false,"id":"s1",)"
               R"("request_id":"r1"})"});
  // Fields missing from this record come out as empty strings, false or the year 1 date, and the
  // unknown key inside the request is dropped too.
  svc.on("GET", "/spec/s2",
         {200, R"({"id":"s2","request":{"id":"r2","type":"bug","score":1.5,"unknown":true}})"});
  auto plain = sorvo({"spec", "info", "--json", "s1"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            R"({"id":"s1","request_id":"r1","title":"T \u003cb\u003e","content":"","locked":false,)"
            R"("request":null,"created_at":"2025-03-07T23:30:00.5+02:00"})"
            "\n");

  auto nested = sorvo({"spec", "info", "--json", "s2"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  // Matching the start, a few parts and the end leaves the remaining fields of the request open,
  // so the test does not depend on their full list.
  EXPECT_THAT(nested.out,
              testing::StartsWith(R"({"id":"s2","request_id":"","title":"",)"
                                  R"("content":"","locked":false,"request":{"id":"r2",)"));
  EXPECT_THAT(nested.out, testing::HasSubstr(R"("type":"bug",)"));
  EXPECT_THAT(nested.out, testing::HasSubstr(R"("score":1.5,)"));
  EXPECT_THAT(nested.out, testing::Not(testing::HasSubstr("unknown")));
  EXPECT_THAT(nested.out, testing::EndsWith(R"("created_at":"0001-01-01T00:00:00Z"})"
                                            "\n"));
}

TEST_F(SpecCommands, ViewEndsWithTheContentsLineFeedsOrOne) {
  struct Case {
    std::string id;
    std::string content;  // as JSON text
    std::string out;
  };
  // The title is printed untrimmed after "# ", which explains the two spaces in front of "My". A
  // line feed is added when the content does not end in one: "just one line" and the empty content
  // gain one, while "a\n\n" keeps its two.
  const Case cases[] = {
      {"one-line", "just one line", "#  My spec \njust one line\n"},
      {"ends-in-lf", "a\\nb\\n", "#  My spec \na\nb\n"},
      {"ends-in-two", "a\\n\\n", "#  My spec \na\n\n"},
      {"empty", "", "#  My spec \n\n"},
  };
  for (const Case& c : cases) {
    svc.on("GET", "/spec/" + c.id,
           {200, R"({"id":")" + c.id + R"(","title":" My spec ","content":")" + c.content + "\"}"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = sorvo({"spec", "view", c.id});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // The document is the result asked for, so -q does not silence it.
    EXPECT_EQ(sorvo({"-q", "spec", "view", c.id}).out, c.out);
  }
  // Unlike info, view with --json passes the service's record through, content included. Encoding
  // it again would have added keys such as request_id and locked.
  auto json = sorvo({"spec", "view", "--json", "empty"});
  EXPECT_EQ(json.out, R"({"id":"empty","title":" My spec ","content":""})"
                      "\n");
}

TEST_F(SpecCommands, DownloadNamesTheFileAfterTheTitle) {
  struct Case {
    std::string id;
    std::string title;  // as JSON text
    std::string file;
    std::string out;
  };
  // Colon, slash and question mark each become a dash, and surrounding whitespace is trimmed from
  // the file name. A title that is blank or empty gives way to the identifier. The message shows
  // the title as it was sent, quoted, with the line feed written as a backslash and an n.
  const Case cases[] = {
      {"s1", "Q3: a/b test?", "Q3- a-b test-.md",
       "Wrote spec \"Q3: a/b test?\" to Q3- a-b test-.md\n"},
      {"s2", "  Notes\\n", "Notes.md", "Wrote spec \"  Notes\\n\" to Notes.md\n"},
      {"s3", "   ", "s3.md", "Wrote spec \"   \" to s3.md\n"},
      {"s4", "", "s4.md", "Wrote spec \"\" to s4.md\n"},
  };
  for (const Case& c : cases) {
    svc.on("GET", "/spec/" + c.id,
           {200, R"({"id":")" + c.id + R"(","title":")" + c.title + R"(","content":"# Spec )" +
                     c.id + R"(\n"})"});
  }
  // The mask can be read through umask only by setting it, so the old value is put back on the
  // next line. The child inherits it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = sorvo({"spec", "download", c.id});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(readFile(work() / c.file), "# Spec " + c.id + "\n");
    // A new file asks for 0644 and the mask takes bits away: 022 leaves 0644, 077 leaves 0600.
    EXPECT_EQ(modeOf(work() / c.file), 0644u & ~mask);
  }
}

TEST_F(SpecCommands, DownloadKeepsTheNameItMakesUpInTheCurrentDirectory) {
  // Nothing the service sends may lead the file elsewhere: separators in the
  // title or, for a blank title, in the identifier, and NUL, which would end
  // the name early and hit another file.
  svc.on("GET", "/spec/a", {200, R"({"id":"a","title":"../../escaped","content":"1"})"});
  // The identifier in the answer differs from the one asked for, and the name is made from the
  // answer: "../b/.." turns into "..-b-...md".
  svc.on("GET", "/spec/b", {200, R"({"id":"../b/..","title":" ","content":"2"})"});
  svc.on("GET", "/spec/c", {200, R"({"id":"c","title":"notes\u0000","content":"3"})"});
  // This directory is a target for a path taken literally: from work(), "../b/...md" would land in
  // it. Without it such a write would merely fail to open and the final check would prove little.
  fs::create_directories(m_dir / "b");
  // Cut at the NUL, the name made for c would be "notes", so this file would lose its content.
  std::ofstream(work() / "notes") << "mine";
  for (const char* id : {"a", "b", "c"}) {
    auto r = sorvo({"-q", "spec", "download", id});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work())) {
    names.push_back(entry.path().filename().string());
  }
  // The listing must match in full, in any order, because directory iteration promises none.
  EXPECT_THAT(
      names, testing::UnorderedElementsAre("..-..-escaped.md", "..-b-...md", "notes-.md", "notes"));
  EXPECT_EQ(readFile(work() / "notes"), "mine");
  EXPECT_TRUE(fs::is_empty(m_dir / "b"));
}

TEST_F(SpecCommands, DownloadToAGivenPathOverwritesAndKeepsTheMode) {
  // With both title and content empty, the identifier would give "s1.md", so finding empty.md
  // shows that the given path decides.
  svc.on("GET", "/spec/s1", {200, R"({"id":"s1","title":"","content":""})"});
  svc.on("GET", "/spec/s2", {200, R"({"id":"s2","title":"Two","content":"new"})"});
  // The path goes through "sub", which has to exist for the system to resolve "sub/..".
  fs::create_directories(work() / "sub");

  // The path is used as given, whatever the title; an empty content gives an
  // empty file.
  auto quiet = sorvo({"spec", "download", "-q", "s1", "-o", "sub/../empty.md"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // Quiet prints the path alone, exactly as given and not shortened to "empty.md".
  EXPECT_EQ(quiet.out, "sub/../empty.md\n");
  EXPECT_TRUE(fs::exists(work() / "empty.md"));
  EXPECT_EQ(readFile(work() / "empty.md"), "");

  const fs::path existing = work() / "kept.md";
  // The old text is longer than the new one, so a write that did not truncate would leave "new and
  // longer content".
  std::ofstream(existing) << "old and longer content";
  // 0600 differs from the 0644 requested for new files, so a file replaced by a fresh one would
  // usually show.
  ASSERT_EQ(::chmod(existing.c_str(), 0600), 0);
  auto json = sorvo({"--json", "spec", "download", "s2", "--output", existing.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "Wrote spec \"Two\" to " + existing.string() + "\n");
  EXPECT_EQ(readFile(existing), "new");
  EXPECT_EQ(modeOf(existing), 0600u);
}

TEST_F(SpecCommands, DownloadFailuresWriteAndPrintNothing) {
  svc.on("GET", "/spec/s1", {200, R"({"id":"s1","title":"T","content":"x"})"});
  // The message uses the code and leaves out the longer error text.
  svc.on("GET", "/spec/gone", {404, R"({"code":"not_found","error":"no such spec"})"});

  // Missing parent directories are not created. A local failure to open exits with 3, a 404 with
  // 1.
  auto noDir = sorvo({"spec", "download", "s1", "-o", "missing/dir/s.md"});
  EXPECT_EQ(noDir.status, 3);
  EXPECT_EQ(noDir.err, "sorvo: open missing/dir/s.md: no such file or directory\n");
  EXPECT_EQ(noDir.out, "");
  EXPECT_FALSE(fs::exists(work() / "missing"));

  auto gone = sorvo({"spec", "download", "gone"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "sorvo: not_found (HTTP 404)\n");
  EXPECT_EQ(gone.out, "");
  // Holds for both runs above, since neither may leave a file behind.
  EXPECT_TRUE(fs::is_empty(work()));
}

// A path that is no regular file is written as it is, never replaced, and
// opening it never waits: a FIFO without a reader fails at once.
TEST_F(SpecCommands, DownloadToAFifoOrADeviceNodeWritesThroughIt) {
  svc.on("GET", "/spec/s1", {200, R"({"id":"s1","title":"T","content":"# body\n"})"});
  const fs::path fifo = m_dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path node = m_dir / "null";
  // Character device 1, 3 is the null device on Linux. The node is a separate one in the test's
  // directory, so a run that replaced it would not touch the system's /dev/null. Creating it needs
  // privileges.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "the tests run as root";

  // Opening a FIFO for writing normally waits for a reader. Opened without blocking it fails with
  // ENXIO, whose text is the one expected below. The ten seconds turn a run that hangs into a
  // failed check.
  auto alone = sorvo({"spec", "download", "s1", "-o", fifo.string()}, {}, 10);
  EXPECT_FALSE(alone.timedOut);
  EXPECT_EQ(alone.status, 3);
  EXPECT_EQ(alone.err, "sorvo: open " + fifo.string() + ": no such device or address\n");
  EXPECT_EQ(alone.out, "");
  EXPECT_TRUE(fs::is_fifo(fifo));

  // The reader has to be there before the program starts, otherwise the run would end like the one
  // above.
  support::FifoReader reader(fifo);
  ASSERT_TRUE(reader.opened());
  auto read = sorvo({"spec", "download", "s1", "-o", fifo.string()}, {}, 10);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, "Wrote spec \"T\" to " + fifo.string() + "\n");
  EXPECT_EQ(reader.take(), "# body\n");

  auto device = sorvo({"spec", "download", "s1", "-o", node.string()});
  EXPECT_EQ(device.status, 0) << device.err;
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link left in its place would not pass for the
  // node.
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
}

// Under "ulimit -f 1" (512 bytes) the write fails with the platform's error
// and no partial file stays: a new file is removed, an existing one keeps
// its content (the room for the new one is reserved before it is touched).
TEST_F(SpecCommands, DownloadPastTheFileSizeLimitLeavesNoPartialFile) {
  // 2000 bytes exceed the 512 allowed by one block but fit into the 4096 of the eight blocks used
  // at the end.
  const std::string content(2000, 'x');
  svc.on("GET", "/spec/s1", {200, R"({"id":"s1","title":"T","content":")" + content + R"("})"});
  std::ofstream(work() / "old.md") << "old content";
  // A mode other than 0644 lets the checks below tell the kept file from a newly created one.
  ASSERT_EQ(::chmod((work() / "old.md").c_str(), 0640), 0);
  for (const char* name : {"new.md", "old.md"}) {
    SCOPED_TRACE(name);
    // Noted before the run, so one check covers both names: new.md must still be absent afterwards
    // and old.md still present.
    const bool existed = fs::exists(work() / name);
    auto r = sorvoUnderSizeLimit({"spec", "download", "s1", "-o", name}, "1");
    // Writing past the limit raises SIGXFSZ, which by default kills the process. Ending without a
    // signal means the program got the error back and could report it.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "sorvo: write " + std::string(name) + ": file too large\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fs::exists(work() / name), existed);
  }
  EXPECT_EQ(readFile(work() / "old.md"), "old content");
  EXPECT_EQ(modeOf(work() / "old.md"), 0640u);

  // Within the limit the same download goes through and replaces it whole.
  auto r = sorvoUnderSizeLimit({"spec", "download", "s1", "-o", "old.md"}, "8");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(work() / "old.md"), content);
  EXPECT_EQ(modeOf(work() / "old.md"), 0640u);
}

TEST_F(SpecCommands, LockSendsLockedAndReportsTheReturnedTitle) {
  // The quotes in the title show that the message escapes them, while the JSON form returns the
  // body as it came.
  const std::string body = R"({"id":"s1","title":"Say \"hi\"","locked":true})";
  svc.on("PATCH", "/spec/s1", {200, body});
  struct Case {
    Strings args;
    std::string out;
  };
  // Quiet silences the message, but --json takes precedence and still prints the record.
  const Case cases[] = {
      {{"spec", "lock", "s1"}, "Spec \"Say \\\"hi\\\"\" locked.\n"},
      {{"spec", "lock", "--quiet", "s1"}, ""},
      {{"spec", "lock", "--quiet", "--json", "s1"}, body + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = sorvo(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // The flags affect the output alone; the request body stays the same.
  for (const auto& req : svc.requests()) EXPECT_EQ(req.body, R"({"locked":true})");
}

TEST_F(SpecCommands, UsageIsCheckedBeforeTheConfiguration) {
  // A configuration that cannot be read would fail any command that loads it.
  writeConfig("api_base = [\n");
  const std::map<std::string, std::string> usage = {
      {"info", "sorvo spec info <spec-id>"},
      {"view", "sorvo spec view <spec-id>"},
      {"download", "sorvo spec download <spec-id> [-o <path>]"},
      {"lock", "sorvo spec lock <spec-id>"},
  };
  for (const auto& [command, line] : usage) {
    // No argument and two arguments are both wrong for these commands, and both must give the
    // usage line instead of the configuration error.
    for (const Strings& extra : {Strings{}, Strings{"a", "b"}}) {
      Strings args = {"spec", command};
      args.insert(args.end(), extra.begin(), extra.end());
      SCOPED_TRACE(testing::PrintToString(args));
      auto r = sorvo(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "sorvo: usage: " + line + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
  // The counterpart: with the right number of arguments the same file is loaded and the run fails
  // on it. This also proves that the file really is unreadable, without which the loop above would
  // show nothing about the order.
  auto loaded = sorvo({"spec", "view", "s1"});
  EXPECT_EQ(loaded.status, 1);
  EXPECT_THAT(loaded.err, testing::StartsWith("sorvo: load config "));
  EXPECT_TRUE(svc.requests().empty());
}

TEST_F(SpecCommands, OnlyTablesAndJsonReportAFailedWrite) {
  svc.on("GET", "/spec/", {200, "[" + specJson("s1", "T", "2025-03-01T10:00:00Z") + "]"});
  svc.on("GET", "/spec/s1", {200, specJson("s1", "T", "2025-03-01T10:00:00Z")});
  struct Case {
    Strings args;
    int status;
  };
  // Tables and JSON exit with 3 when their output is lost. The identifiers of a quiet list, the
  // plain info lines and the viewed document end with 0 and no message, although their writes fail
  // as well.
  const Case cases[] = {
      {{"spec", "list"}, 3},
      {{"spec", "list", "--json"}, 3},
      {{"spec", "info", "--json", "s1"}, 3},
      {{"spec", "list", "-q"}, 0},
      {{"spec", "info", "s1"}, 0},
      {{"spec", "view", "s1"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = sorvoToFullDevice(c.args);
    EXPECT_EQ(r.status, c.status);
    // The error names /dev/stdout, not the /dev/full it was redirected to.
    EXPECT_EQ(r.err, c.status == 0 ? "" : "sorvo: write /dev/stdout: no space left on device\n");
  }
}

}  // namespace
}  // namespace sorvo
