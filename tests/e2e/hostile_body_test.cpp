// Bodies that no well-behaved service sends: lists whose framing is broken
// and values nested far deeper than any record. Every command that decodes
// one fails with one "decode response" line and status 1; none prints what
// it could not read, and none crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_service.hpp"
#include "support/process.hpp"
#include "support/sorvo_user.hpp"

namespace sorvo {
namespace {

using support::Reply;
using Strings = std::vector<std::string>;

class HostileBodies : public ::testing::Test {
 protected:
  support::ProcessResult sorvo(Strings args) {
    return support::runProgram({.program = support::sorvoBinary(),
                                .args = std::move(args),
                                .env = support::signedInUser(m_dir.path(), m_svc.baseUrl()),
                                .cwd = m_dir.path().string()});
  }

  // Runs `args` and expects the one failure line that starts with `prefix`,
  // status 1 and nothing on standard output.
  void expectFailure(const Strings& args, const std::string& prefix, const std::string& what) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line + "| " + what);
    const auto r = sorvo(args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err.substr(0, 200);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err.substr(0, 200);
  }

  support::TestDirectory m_dir{"sorvo-e2e-hostile"};
  support::HttpService m_svc;
};

const std::string kDecodeFailure = "sorvo: decode response: json: ";

struct ListEndpoint {
  Strings command;
  const char* path;
};

const ListEndpoint kLists[] = {
    {{"workspace", "list"}, "/workspace"},
    {{"project", "list"}, "/project"},
    {{"spec", "list", "--project", "P1"}, "/spec/"},
    {{"request", "list", "--project", "P1"}, "/request/"},
};

const Strings kForms[] = {{}, {"-q"}, {"--json"}};

Strings withForm(Strings command, const Strings& form) {
  command.insert(command.end(), form.begin(), form.end());
  return command;
}

TEST_F(HostileBodies, AListWhoseFramingIsBrokenIsRefusedInEveryForm) {
  const char* bodies[] = {
      R"([{"id":"w1","name":"A"}}{"id":"w2","name":"B"}])",  // a brace for a comma
      R"([{"id":"w1"}]{"id":"w2"}])",                        // the list closed early
      R"([{"id":"w1"}}])",                                   // one brace too many
      R"([{"id":"w1"}]])",
      R"([{"id":"w1","name":"A"]})",  // brackets crossed
      R"([{"id":"w1"},{"id":"w2"})",  // never closed
  };
  for (const char* body : bodies) {
    for (const auto& list : kLists) {
      m_svc.on("GET", list.path, Reply{200, body});
      for (const auto& form : kForms)
        expectFailure(withForm(list.command, form), kDecodeFailure, body);
    }
  }
  m_svc.allowUncalled();
}

// 100,000 levels: far beyond what the stack holds when each level takes a
// call of its own.
const std::string kOpen(100000, '[');
const std::string kDeep = kOpen + std::string(100000, ']');

TEST_F(HostileBodies, DeepNestingIsRefusedWithoutACrash) {
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    std::vector<Strings> commands;
  };
  const std::string spec = R"({"id":"S1","title":"T","content":"x","zzz":)";
  const std::string request = R"({"id":"R1","name":"N","zzz":)";
  const std::vector<Strings> requestLists = {{"request", "list", "--project", "P1"},
                                             {"request", "list", "--project", "P1", "-q"},
                                             {"request", "list", "--project", "P1", "--json"}};
  const Case cases[] = {
      {"under an unknown key, never closed",
       "GET",
       "/spec/S1",
       spec + kOpen,
       {{"spec", "view", "S1"}, {"spec", "view", "S1", "--json"}, {"spec", "download", "S1"}}},
      {"under an unknown key, closed",
       "GET",
       "/spec/S1",
       spec + kDeep + "}",
       {{"spec", "view", "S1"}, {"spec", "info", "S1"}}},
      {"under a list field",
       "GET",
       "/request/R1",
       R"({"id":"R1","captures":)" + kDeep + "}",
       {{"request", "view", "R1"}}},
      {"under an unknown key of a request",
       "GET",
       "/request/R1",
       request + kDeep + "}",
       {{"request", "view", "R1"}, {"request", "view", "R1", "--json"}}},
      {"as a list element", "GET", "/request/", R"([{"id":"a"},)" + kDeep + "]", requestLists},
      {"inside a list element", "GET", "/request/", R"([{"id":"a","zzz":)" + kOpen, requestLists},
      {"inside a workspace",
       "GET",
       "/workspace",
       R"([{"id":"W1","zzz":)" + kDeep + "}]",
       {{"workspace", "list"}, {"workspace", "list", "--json"}}},
      {"in a sign-in answer",
       "POST",
       "/auth/device/code",
       R"({"zzz":)" + kDeep + "}",
       {{"auth", "login"}}},
  };
  for (const auto& c : cases) {
    m_svc.on(c.method, c.path, Reply{200, c.body});
    for (const auto& args : c.commands) expectFailure(args, kDecodeFailure, c.what);
  }

  // An error body: the status alone is reported.
  m_svc.on("GET", "/spec/S2", Reply{404, R"({"code":"not_found","meta":{"a":)" + kDeep + "}}"});
  expectFailure({"spec", "view", "S2"}, "sorvo: HTTP 404\n", "error body");

  // The answers file of a draft.
  m_dir.write("answers.json", R"({"answers":[{"solution_path_id":"P1","zzz":)" + kDeep + "}]}");
  expectFailure({"request", "draft", "R1", "-f", "answers.json"},
                "sorvo: invalid answers JSON: json: ", "answers file");
  m_dir.write("list.json", R"([{"solution_path_id":"P1","selections":)" + kOpen);
  expectFailure({"request", "draft", "R1", "-f", "list.json"},
                "sorvo: invalid answers JSON: json: ", "answers list");
  m_svc.allowUncalled();
}

TEST_F(HostileBodies, NestingUpToTheLimitIsRead) {
  // 1,024 levels in all, the spec's own object included.
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  m_svc.on("GET", "/spec/S1",
           Reply{200, R"({"id":"S1","title":"T","content":"x","zzz":)" + nested(1023) + "}"});
  auto r = sorvo({"spec", "view", "S1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("T"), std::string::npos);

  m_svc.on("GET", "/spec/S1",
           Reply{200, R"({"id":"S1","title":"T","content":"x","zzz":)" + nested(1024) + "}"});
  expectFailure({"spec", "view", "S1"}, kDecodeFailure + "exceeded max depth\n", "1,025 levels");

  // In a list, the list is the first level.
  m_svc.on("GET", "/request/", Reply{200, R"([{"id":"a","zzz":)" + nested(1022) + "}]"});
  r = sorvo({"request", "list", "--project", "P1", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a\n");
  m_svc.on("GET", "/request/", Reply{200, R"([{"id":"a","zzz":)" + nested(1023) + "}]"});
  for (const char* form : {"-q", "--json"}) {
    expectFailure({"request", "list", "--project", "P1", form},
                  kDecodeFailure + "exceeded max depth\n", "1,025 levels in a list");
  }
}

}  // namespace
}  // namespace sorvo
