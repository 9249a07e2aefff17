// The request commands against the built binary and a local service: what
// they print under each output option, what they send, and how they fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;
using Variables = std::map<std::string, std::string>;

// Gives each test its own temporary home and its own local service, so files and recorded requests
// do not carry over between tests. A test sets the replies first, then runs the binary through
// sorvo() and compares its output, status and requests.
class RequestCommands : public ::testing::Test {
 protected:
  // The variables of a signed-in user with no configuration file; `changes`
  // replaces or adds entries, an empty value removes one.
  Variables variables(const Variables& changes = {}) const {
    return support::signedInUser(m_home, m_svc.baseUrl(), changes);
  }

  // Waits for the binary to end. The working directory is the temporary home, which is why tests
  // can pass relative names such as answers.json for files made with writeFile().
  support::ProcessResult sorvo(Strings args, const Variables& changes = {},
                               std::string input = "") {
    return support::runProgram({
        .program = support::sorvoBinary(),
        .args = std::move(args),
        .env = variables(changes),
        .input = std::move(input),
        .cwd = m_home.string(),
    });
  }

  std::string writeFile(const std::string& name, const std::string& text) const {
    return m_tmp.write(name, text);
  }

  support::TestDirectory m_tmp{"sorvo-e2e-request"};
  // Initialised from m_tmp, so it has to stay declared after it: members are constructed in
  // declaration order.
  const fs::path m_home = m_tmp.path();
  // Tests that need a different reply for the same path in each case start a service of their own
  // and point SORVO_API_BASE at it instead.
  support::HttpService m_svc;
};

// Five requests in the service's order: two of equal score, a score just
// above a rounding tie and one on it, a name that needs shortening and one
// of wide characters.
constexpr const char* kListBody =
    R"([{"id":"a1","name":"Low","type":"bug","status":"closed","score":2},)"
    R"({"id":"b2","name":"  Export\tboards as PDF   with custom headers and footers, page numbers\n",)"
    R"("type":"feature","status":"in_review","score":5},)"
    R"({"id":"c3","name":"暗いテーマ","type":"improvement","status":"open","score":5.0},)"
    R"({"id":"d4","name":"Top","type":"feature","status":"open","score":7.25},)"
    R"({"id":"e5","name":"Fix login","type":"bug","status":"open","score":7.26}])";

// With no rows to widen them, the columns are as wide as their titles, two spaces apart, and the
// last one has no padding.
constexpr const char* kHeader = "ID  NAME  TYPE  STATUS  SCORE\n";

// Keys match exactly or else without regard to letter case, by one rule in
// the configuration file and in the service's body alike: Unicode's simple
// case folding, so the long s matches "s" and the Kelvin sign "k", while the
// dotted capital I matches nothing.
TEST_F(RequestCommands, KeysMatchWithoutLetterCaseByOneRuleInTheFileAndInTheBody) {
  m_svc.on("GET", "/request/",
           {200, R"([{"id":"a1","NAME":"Fold","\u017Fcore":4,"\u0130d":"no"}])"});
  const std::string config = writeFile(
      "config.toml", "\"API_BA\u017FE\" = '" + m_svc.baseUrl() +
                         "'\n[Context]\n\"PROJECT_\u0130D\" = 'wrong'\nProject_ID = 'P1'\n");

  auto got = sorvo({"request", "list"}, {{"SORVO_API_BASE", ""}, {"SORVO_CONFIG", config}});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out,
            "ID  NAME  TYPE  STATUS  SCORE\n"
            "a1  Fold                4.0\n");
  ASSERT_EQ(m_svc.requests("GET", "/request/").size(), 1u);
  EXPECT_EQ(m_svc.requests("GET", "/request/").at(0).query, "project_id=P1");
}

TEST_F(RequestCommands, ListRanksByScoreAndKeepsTiesInServiceOrder) {
  m_svc.on("GET", "/request/", {200, kListBody});

  auto table = sorvo({"request", "list", "--project", "P1"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.err, "");
  // Ranking uses the full score and rounding comes last: 7.26 prints as 7.3, while 7.25 is exact
  // in binary and its tie goes to the even digit, 7.2. The long name loses its outer blanks, its
  // tab and run of spaces become single spaces, and it is cut to 49 characters plus the ellipsis.
  // The wide characters take two columns each, so the padding after them is shorter.
  EXPECT_EQ(
      table.out,
      "ID  NAME                                                TYPE         STATUS     SCORE\n"
      "e5  Fix login                                           bug          open       7.3\n"
      "d4  Top                                                 feature      open       7.2\n"
      "b2  Export boards as PDF with custom headers and foot…  feature      in_review  5.0\n"
      "c3  暗いテーマ                                          improvement  open       5.0\n"
      "a1  Low                                                 bug          closed     2.0\n");

  // Positional arguments are ignored; the project may come from the
  // environment.
  auto quiet = sorvo({"request", "list", "-q", "extra"}, {{"SORVO_PROJECT", "P1"}});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // Quiet output is the ids alone, one per line, in the same ranking as the table.
  EXPECT_EQ(quiet.out, "e5\nd4\nb2\nc3\na1\n");

  // Covers both runs, so a project given by option and one taken from SORVO_PROJECT must produce
  // the same target.
  for (const support::Received& r : m_svc.requests()) {
    EXPECT_EQ(r.target(), "/request/?project_id=P1");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  }
  // Without this count the loop above would also pass if nothing had been recorded.
  EXPECT_EQ(m_svc.requests().size(), 2u);
}

TEST_F(RequestCommands, ListKeepsTheServiceOrderOfEqualScoresInLongLists) {
  // Enough requests that a sort which is not stable reorders equal scores.
  std::string body = "[";
  std::string high, low;
  for (int i = 0; i < 64; ++i) {
    const std::string id = "r" + std::to_string(i);
    // Multiples of three from 0 to 63 give 22 ids the score 4.5, and the other 42 get 1. The
    // groups are interleaved, so ranking has to move entries past each other. Both strings collect
    // their ids in service order, which makes high followed by low the stable result.
    const bool isHigh = i % 3 == 0;
    if (i) body += ",";
    body += R"({"id":")" + id + R"(","score":)" + (isHigh ? "4.5" : "1") + "}";
    (isHigh ? high : low) += id + "\n";
  }
  body += "]";
  m_svc.on("GET", "/request/", {200, body});
  auto r = sorvo({"request", "list", "--quiet", "--project", "P1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, high + low);
}

TEST_F(RequestCommands, ListJsonIsTheBodyUntouchedAndWinsOverQuiet) {
  // Odd spacing, service order and extra keys all survive; only the
  // trailing line feeds become one.
  const std::string body = std::string("[ {\"id\":\"a1\",\"score\":2, \"x\":[1.50]},\n") +
                           " {\"id\":\"b2\",\"score\":9} ]\n\n";
  m_svc.on("GET", "/request/", {200, body});
  auto r = sorvo({"--json", "--quiet", "request", "list", "--project", "P1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The body ends in two line feeds, so dropping its last character leaves the one that is
  // expected. Decoding and printing the list again would show here, for example as 1.5 in place of
  // 1.50.
  EXPECT_EQ(r.out, body.substr(0, body.size() - 1));
  EXPECT_EQ(r.err, "");
}

// A list long enough to be checked on the reading threads while it arrives,
// in many pieces: printed byte for byte once all of it is checked, and not
// at all when an element near its end does not decode.
TEST_F(RequestCommands, ListJsonOfALongListIsCheckedWholeBeforeAnyByteIsPrinted) {
  std::string body = "[";
  for (int i = 0; i < 20000; ++i) {
    body += (i ? ",\n  " : "") + std::string(R"({"id":"r)") + std::to_string(i) +
            R"(","name":"caf\u00e9 \"\u65e5\u672c\" )" + std::string(i % 200, 'x') +
            R"(","score":)" + std::to_string(i % 97) + R"(.5,"captures":[{"id":"c"}]})";
  }
  const std::string good = body + "]";
  // The same list with one more entry whose score is a string. The error comes after 20000 good
  // entries, so a program that printed while it checked would already have written some of them.
  const std::string bad = body + R"(,{"id":"last","score":"high"}])";
  // Holds the test to its premise: 3 << 20 is 3145728 bytes, and if an edit made the entries too
  // short the test would stop here rather than go on with a small body.
  ASSERT_GT(good.size(), std::size_t{3} << 20);
  for (const std::string* list : {&good, &bad}) {
    support::HttpService svc;
    svc.on("GET", "/request/", {200, *list});
    auto r = sorvo({"request", "list", "--json", "--project", "P1"},
                   {{"SORVO_API_BASE", svc.baseUrl()}});
    if (list == &good) {
      EXPECT_EQ(r.status, 0) << r.err;
      // Compared inside EXPECT_TRUE so that a mismatch reports only the size, not two texts of
      // several megabytes.
      EXPECT_TRUE(r.out == good + "\n") << r.out.size() << " bytes";
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the decoder's own detail open.
      EXPECT_EQ(r.err.rfind("sorvo: decode response: json: ", 0), 0u) << r.err;
    }
  }
}

TEST_F(RequestCommands, ListOfNothingIsTheHeaderAloneOrNothing) {
  struct Case {
    std::string body;
    Strings options;
    std::string out;
  };
  // An empty body and `null` count as a list with no entries, not as decode failures. Quiet then
  // prints nothing at all, while --json still prints the body and a line feed.
  const Case cases[] = {
      {"[]", {}, kHeader}, {"[]", {"-q"}, ""},         {"null", {}, kHeader},
      {"", {}, kHeader},   {"[]", {"--json"}, "[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + ::testing::PrintToString(c.options));
    support::HttpService svc;
    svc.on("GET", "/request/", {200, c.body});
    Strings args = c.options;
    args.insert(args.end(), {"request", "list", "--project", "P1"});
    auto r = sorvo(args, {{"SORVO_API_BASE", svc.baseUrl()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(RequestCommands, ListWithoutAProjectFailsBeforeLoginOrService) {
  // The empty value removes the token, so both the project and the login are missing. Only the
  // project may be reported.
  auto r = sorvo({"request", "list"}, {{"SORVO_TOKEN", ""}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "sorvo: no project selected: run `sorvo project switch <id>` or pass --project\n");
  EXPECT_TRUE(m_svc.requests().empty());
}

TEST_F(RequestCommands, ServiceFailuresEndWithTheirLineAndStatus) {
  struct Case {
    support::Reply reply;
    bool json;
    int status;
    std::string err;  // the start of the failure line
  };
  // The line names the body's "code" or "error" text when there is one, and just the HTTP status
  // for `{}`. The exit status depends on the kind of failure: 3 for the 500, 2 for the 401, and 1
  // for the 404 and for bodies that do not decode.
  const Case cases[] = {
      {{500, R"({"code":"internal"})"}, false, 3, "sorvo: internal (HTTP 500)\n"},
      {{404, R"({"error":"not_found"})"}, true, 1, "sorvo: not_found (HTTP 404)\n"},
      // With SORVO_TOKEN the 401 is final: no refresh is attempted.
      {{401, "{}"}, false, 2, "sorvo: HTTP 401\n"},
      // A success body that does not decode fails under --json as well.
      {{200, R"([{"id":"a1","score":"high"}])"}, false, 1, "sorvo: decode response: json: "},
      {{200, R"([{"id":"a1","score":"high"}])"}, true, 1, "sorvo: decode response: json: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    support::HttpService svc;
    svc.on("GET", "/request/", c.reply);
    Strings args = {"request", "list", "--project", "P1"};
    if (c.json) args.push_back("--json");
    auto r = sorvo(args, {{"SORVO_API_BASE", svc.baseUrl()}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // The first line feed must also be the last character, so the failure is a single line even
    // where only its start is compared.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // One request per run means that the 500 is not retried either.
    EXPECT_EQ(svc.requests().size(), 1u);
  }
}

// Mixes filled, empty and absent fields. The empty analysis and the empty impact of the first path
// must leave no line in the view, and the second path has neither options nor selections.
constexpr const char* kViewBody =
    R"({"id":"r1","name":"Dark mode","description":"Users want it.","analysis":"",)"
    R"("type":"feature","status":"open","reach":100,"impact":12,"goal_alignment":99.5,)"
    R"("effort":0.5,"score":7.25,"captures":[{"id":"c1"},{"id":"c2"}],)"
    R"("solution_paths":[{"id":"p1","question":"Which themes?","multiple":true,)"
    R"("context":"Settings","impact":"","options":[{"label":"Dark","impact":"big"},)"
    R"({"label":"Sepia"}],"selections":[{"label":"OLED","custom":true}]},)"
    R"({"id":"p2","question":"When?"}],)"
    R"("spec":{"id":"s1","title":"Dark mode spec","locked":true},)"
    R"("created_at":"2024-05-01T10:00:00Z"})";

TEST_F(RequestCommands, ViewPrintsTheRequestWholeEvenWhenQuiet) {
  m_svc.on("GET", "/request/r1", {200, kViewBody});
  // The RIGE figures have two significant digits, so 100 and 99.5 both become 1e+02 while 12 and
  // 0.5 stay as they are. Captures are only counted. An option without an impact keeps its dash
  // and the space after it.
  const std::string view =
      "Dark mode (r1)\n"
      "Type: feature  Status: open  Score: 7.2\n"
      "RIGE: reach 1e+02 x impact 12 x goal 1e+02 / effort 0.5\n"
      "\nDescription:\nUsers want it.\n"
      "\nCaptures: 2\n"
      "\nSolution paths:\n"
      "1. Which themes? [multiple] (p1)\n"
      "   Context: Settings\n"
      "   - Dark \u2014 big\n"
      "   - Sepia \u2014 \n"
      "   > selected: OLED (custom)\n"
      "2. When? (p2)\n"
      "\nSpec: Dark mode spec (s1, locked)\n";
  for (const Strings& args :
       {Strings{"request", "view", "r1"}, Strings{"-q", "request", "view", "r1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = sorvo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, view);
    EXPECT_EQ(r.err, "");
  }

  auto json = sorvo({"request", "view", "r1", "--json", "-q"});
  EXPECT_EQ(json.status, 0) << json.err;
  // With --json the body comes out as received, including fields the view leaves out such as
  // created_at, and -q does not silence it.
  EXPECT_EQ(json.out, std::string(kViewBody) + "\n");
}

TEST_F(RequestCommands, WrongArgumentCountsAreUsageFailures) {
  // The draft's file is missing too: the argument count is judged first.
  const std::string view = "sorvo: usage: sorvo request view <request-id>\n";
  const std::string regenerate =
      "sorvo: usage: sorvo request regenerate <request-id> [-e <expectation>]\n";
  const std::string draft = "sorvo: usage: sorvo request draft <request-id> -f <answers.json>\n";
  // Each command is tried with no id and with two. In `request draft -f missing.json` the file
  // name belongs to -f; counted as an id it would make one, and the usage line would not appear.
  const std::pair<Strings, std::string> cases[] = {
      {{"request", "view"}, view},
      {{"request", "view", "r1", "r2"}, view},
      {{"request", "regenerate"}, regenerate},
      {{"request", "regenerate", "r1", "r2", "-e", "x"}, regenerate},
      {{"request", "draft", "-f", "missing.json"}, draft},
      {{"request", "draft", "r1", "r2", "-f", "missing.json"}, draft},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto r = sorvo(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
  EXPECT_TRUE(m_svc.requests().empty());
}

// The quotes in the name show whether the message escapes them.
constexpr const char* kReturned = R"({"id":"r1","name":"Say \"hi\"","status":"regenerating"})";

TEST_F(RequestCommands, RegenerateSendsTheExpectationAndReports) {
  struct Case {
    Strings args;
    std::string sent;
    std::string out;
  };
  // Once the C++ escapes are resolved, the name is printed as "Say \"hi\"", in quotes with its own
  // quotes escaped.
  const std::string message =
      "Regenerating solution paths for \"Say \\\"hi\\\"\" (status: regenerating)\n";
  // Without -e the body still carries the expectation key, with an empty string. Quiet drops the
  // message, but --json wins over it and prints the reply.
  const Case cases[] = {
      {{"request", "regenerate", "r1"}, R"({"expectation":""})", message},
      {{"request", "regenerate", "r1", "-e", "keep it \"short\""},
       R"({"expectation":"keep it \"short\""})",
       message},
      {{"-q", "request", "regenerate", "r1", "--expectation", "x"}, R"({"expectation":"x"})", ""},
      {{"--json", "-q", "request", "regenerate", "r1"},
       R"({"expectation":""})",
       std::string(kReturned) + "\n"},
  };
  m_svc.on("POST", "/request/r1/regenerate", {200, kReturned});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // One service answers all the cases and its record keeps growing, so the count taken before
    // the run shows that this run added exactly one request.
    const std::size_t before = m_svc.requests().size();
    auto r = sorvo(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    // Fatal on purpose: if nothing new had arrived, back() would give an earlier case's request,
    // or be called on an empty list in the first case.
    ASSERT_EQ(m_svc.requests().size(), before + 1);
    const support::Received sent = m_svc.requests().back();
    EXPECT_EQ(sent.body, c.sent);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
  }
}

// The worked example in both shapes, and what the service receives for it.
constexpr const char* kAnswersList =
    R"([{"solution_path_id":"P1","selections":[{"label":"A","custom":false},{"label":"C"}]},)"
    R"({"solution_path_id":"P2","selections":[{"label":"T","custom":true}]}])";
// Whichever shape was given, the list is sent under "answers", and selection C, which had no
// "custom" key, gets false.
constexpr const char* kAnswersSent =
    R"({"answers":[{"solution_path_id":"P1","selections":[{"label":"A","custom":false},)"
    R"({"label":"C","custom":false}]},{"solution_path_id":"P2","selections":[{"label":"T",)"
    R"("custom":true}]}]})";
constexpr const char* kDrafting = R"({"id":"r1","name":"Dark mode","status":"drafting"})";

TEST_F(RequestCommands, DraftSendsTheAnswersFromAFileOrStandardInput) {
  // The object shape, with blanks and a line feed in front, so the shape cannot be told from the
  // first byte alone.
  const std::string object = std::string("\n  {\"answers\": ") + kAnswersList + "}\n";
  writeFile("answers.json", kAnswersList);
  // A file named "-" is reached as "./-".
  writeFile("-", object);
  struct Case {
    Strings args;
    std::string input;
    std::string out;
  };
  const std::string message = "Drafting spec for \"Dark mode\" (status: drafting)\n";
  // Covers both shapes, from a file and from standard input. In the "./-" case standard input
  // holds "not read", which is not JSON, so success shows that the answers came from the file.
  const Case cases[] = {
      {{"request", "draft", "r1", "-f", "answers.json"}, "", message},
      {{"request", "draft", "r1", "--file", "-"}, object, message},
      {{"request", "draft", "r1", "-f", "./-"}, "not read", message},
      {{"-q", "request", "draft", "r1", "-f", "-"}, " \n" + std::string(kAnswersList), ""},
      {{"--json", "request", "draft", "r1", "-f", "answers.json"},
       "",
       std::string(kDrafting) + "\n"},
  };
  m_svc.on("POST", "/request/r1/draft", {200, kDrafting});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::size_t before = m_svc.requests().size();
    auto r = sorvo(c.args, {}, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(m_svc.requests().size(), before + 1);
    // Every case has to send the same bytes, whatever the shape, source or output option.
    EXPECT_EQ(m_svc.requests().back().body, kAnswersSent);
  }
}

TEST_F(RequestCommands, BadAnswersAreReportedBeforeConfigurationAndLogin) {
  // Nobody is signed in and the configuration file does not parse: the
  // answers are still what the user hears about.
  fs::create_directories(m_home / ".config" / "sorvo");
  writeFile(".config/sorvo/config.toml", "api_base = [\n");
  const Variables nobody = {{"SORVO_TOKEN", ""}};
  struct Case {
    std::string file;  // written as answers.json unless empty
    std::string input;
    Strings args;
    int status;
    std::string err;
  };
  const std::string missing = (m_home / "missing.json").string();
  // An empty list is refused in both shapes with the same line. Blank text and a numeric id are
  // JSON failures instead, and a file that cannot be opened ends with status 3 rather than 1.
  const Case cases[] = {
      {"[]", "", {"-f", "answers.json"}, 1, "sorvo: answers must contain at least one entry\n"},
      {"", R"({"answers":[]})", {"-f", "-"}, 1, "sorvo: answers must contain at least one entry\n"},
      {" \n \n", "", {"-f", "answers.json"}, 1, "sorvo: invalid answers JSON: json: "},
      {R"([{"solution_path_id":1}])",
       "",
       {"-f", "answers.json"},
       1,
       "sorvo: invalid answers JSON: json: "},
      {"", "", {"-f", missing}, 3, "sorvo: open " + missing + ": no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + c.input);
    // The cases with no file text read standard input or the missing path, so an answers.json left
    // by an earlier case does not affect them.
    if (!c.file.empty()) writeFile("answers.json", c.file);
    Strings args = {"request", "draft", "r1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = sorvo(args, nobody, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // Compares only as much as the case gives: whole lines where the text is fixed, and the start
    // where the JSON detail follows.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_TRUE(m_svc.requests().empty());
}

}  // namespace
}  // namespace sorvo
