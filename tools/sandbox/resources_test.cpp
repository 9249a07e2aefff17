// The resource endpoints over the seeded store: what each change does and how
// bad input is answered.
#include "sandbox/resources.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "records/decode.hpp"
#include "sandbox/test_support.hpp"

namespace sorvo::sandbox {
namespace {

using testing::call;
using testing::field;

// The meta object of an error reply, re-encoded compactly ("" when absent).
std::string meta(const Reply& r) {
  // The elements refer to memory owned by the parser, so it has to live until the text is made. A
  // reply that does not parse gives "" too.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (!json::parseDom(parser, std::string(r.text()), root).ok()) return "";
  simdjson::dom::element m;
  if (root["meta"].get(m) != simdjson::SUCCESS) return "";
  // The expected texts in the tests list their keys alphabetically, whatever order the endpoint
  // named them in: lockSpec gives role first, yet required_role comes out first.
  return json::toJson(json::toValue(m));
}

// Gives each test its own service and a signed-in user, so changes made by one test do not reach
// the next. Requests pass through Service::handle with the token, which means that routing and the
// token check are exercised along with the endpoint. The clock is moved by hand, so times in
// replies can be foretold.
class Resources : public ::testing::Test {
 protected:
  Resources() : m_service(Settings{}, m_clock.clock()) {
    m_auth = testing::signIn(m_service, m_clock);
  }

  Reply send(const std::string& method, const std::string& path, const std::string& body = "") {
    return m_service.handle(call(method, path, body, m_auth));
  }

  // The request as the service sends it, decoded; the document stays with
  // the test.
  records::Request request(const std::string& id) {
    const Reply r = send("GET", "/request/" + id);
    EXPECT_EQ(r.status, 200) << r.text();
    // Decoded records point into their document. Keeping it in m_docs lets a test hold several
    // requests at once, such as one from before a change and one from after.
    m_docs.push_back(records::Document::copyOf(r.text()));
    records::Request out;
    EXPECT_TRUE(records::decode(*m_docs.back(), out).ok());
    return out;
  }

  // Must be declared before m_service: members are built in this order, and the service's
  // constructor takes m_clock.clock().
  testing::ManualClock m_clock;
  Service m_service;
  std::string m_auth;
  std::vector<std::shared_ptr<records::Document>> m_docs;
};

TEST_F(Resources, BadAnswersAreRefusedWithACodeAndTheOffendingIds) {
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* code;
    const char* meta;
  };
  // The rows follow the order of the checks in draftRequest and checkAnswers, and each is good up
  // to the check it is meant to trip. In the row with a path answered twice, for instance, the
  // first answer is valid and the second one fails. The single-choice row uses sp_op_storage
  // because sp_op_retry accepts several selections.
  const Case cases[] = {
      {"not JSON", "[{", 400, "invalid_json", ""},
      {"no answers", R"({"answers":[]})", 422, "answers_required", ""},
      {"a path of another request", R"({"answers":[{"solution_path_id":"sp_dm_switch",
         "selections":[{"label":"Only on Wi-Fi"}]}]})",
       422, "unknown_solution_path", R"({"solution_path_id":"sp_dm_switch"})"},
      {"one path answered twice", R"({"answers":[
         {"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"}]},
         {"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"}]}]})",
       422, "duplicate_answer", R"({"solution_path_id":"sp_op_retry"})"},
      {"nothing selected", R"({"answers":[{"solution_path_id":"sp_op_retry"}]})", 422,
       "selection_required", R"({"solution_path_id":"sp_op_retry"})"},
      {"two selections on a single-choice path", R"({"answers":[{"solution_path_id":"sp_op_storage",
         "selections":[{"label":"Memory only"},{"label":"App-private storage, encrypted"}]}]})",
       422, "single_selection_only", R"({"selections":2,"solution_path_id":"sp_op_storage"})"},
      {"a label that is no option", R"({"answers":[{"solution_path_id":"sp_op_retry",
         "selections":[{"label":"Via carrier pigeon","custom":false}]}]})",
       422, "unknown_option", R"({"label":"Via carrier pigeon","solution_path_id":"sp_op_retry"})"},
      {"a blank custom answer", R"({"answers":[{"solution_path_id":"sp_op_retry",
         "selections":[{"label":"  ","custom":true}]}]})",
       422, "unknown_option", R"({"label":"  ","solution_path_id":"sp_op_retry"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = send("POST", "/request/req_offline_photos/draft", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(field(r, "code"), c.code);
    EXPECT_EQ(meta(r), c.meta);
  }
  // Nothing was changed by the refused drafts.
  const records::Request r = request("req_offline_photos");
  EXPECT_EQ(r.Status, "needs_answers");
  EXPECT_FALSE(r.Spec.has_value());
  // Index 1 is sp_op_retry. The row that answers it twice begins with a valid answer, which would
  // show up here if answers were stored while later ones were still being checked.
  EXPECT_TRUE((*r.SolutionPaths)[1].Selections->empty());
}

TEST_F(Resources, ADraftStoresTheAnswersAndWritesTheSpecFromThem) {
  // Mixes an offered option with a custom one on a path that takes several, and leaves
  // sp_op_storage unanswered on purpose for the open-questions check.
  const Reply r = send("POST", "/request/req_offline_photos/draft", R"({"answers":[
      {"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"},
                                                      {"label":"Nightly at 2 am","custom":true}]}]})");
  ASSERT_EQ(r.status, 200) << r.text();
  const records::Request drafted = request("req_offline_photos");
  EXPECT_EQ(drafted.Status, "drafted");
  const auto& retry = (*drafted.SolutionPaths)[1];
  ASSERT_TRUE(retry.Selections.has_value());
  EXPECT_EQ(*retry.Selections, (std::vector<records::SolutionSelection>{
                                   {"Only on Wi-Fi", false}, {"Nightly at 2 am", true}}));
  ASSERT_TRUE(drafted.Spec.has_value());
  EXPECT_EQ(drafted.Spec->Title, "Queue photo uploads while offline");
  const std::string_view md = drafted.Spec->Content;
  // An offered option brings its own explanation into the spec, while a custom answer has none and
  // is marked as the team's own.
  EXPECT_NE(md.find("- **Only on Wi-Fi** — no mobile data costs"), std::string_view::npos);
  EXPECT_NE(md.find("- **Nightly at 2 am** (our own answer)"), std::string_view::npos);
  // The unanswered path is an open question.
  EXPECT_NE(md.find("## Open questions\n\n- Where should queued photos wait"),
            std::string_view::npos);

  // The spec is listed in its project, newest last, with its request.
  const Reply specs = send("GET", "/spec/?project_id=prj_field");
  EXPECT_NE(specs.text().find(R"("request":{"id":"req_offline_photos")"), std::string_view::npos);

  // Once locked, the spec is not drafted over.
  const std::string specId(drafted.Spec->ID);
  // Works because the signed-in user is at least an admin in this project's workspace; lockSpec
  // would answer 403 otherwise.
  EXPECT_EQ(send("PATCH", "/spec/" + specId, R"({"locked":true})").status, 200);
  // The answers are the same kind that succeeded above, so the lock alone accounts for the 409.
  const Reply again = send("POST", "/request/req_offline_photos/draft", R"({"answers":[
      {"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"}]}]})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(field(again, "code"), "spec_locked");
  // The raw string ends just after the quote that opens the value; the last piece adds the closing
  // quote and brace.
  EXPECT_EQ(meta(again), R"({"spec_id":")" + specId + "\"}");
}

TEST_F(Resources, RegenerationReplacesThePathsAndFollowsTheExpectation) {
  const Reply r = send("POST", "/request/req_offline_photos/regenerate",
                       R"({"expectation":"works with gloves on"})");
  ASSERT_EQ(r.status, 200) << r.text();
  const records::Request now = request("req_offline_photos");
  ASSERT_TRUE(now.SolutionPaths && !now.SolutionPaths->empty());
  const auto& first = now.SolutionPaths->front();
  // A given expectation puts a question of its own in front, and the text is quoted in both the
  // question and its first option.
  EXPECT_EQ(first.Question, "How should the solution meet the expectation “works with gloves on”?");
  EXPECT_EQ((*first.Options)[0].Label, "Build “works with gloves on” into the first version");
  // New paths must not reuse old identifiers, or an answer written for an old question could be
  // taken for a new one.
  for (const auto& p : *now.SolutionPaths) {
    EXPECT_NE(p.ID, "sp_op_storage");
    EXPECT_NE(p.ID, "sp_op_retry");
  }
  // The old paths are gone for drafting too.
  const Reply stale = send("POST", "/request/req_offline_photos/draft", R"({"answers":[
      {"solution_path_id":"sp_op_retry","selections":[{"label":"Only on Wi-Fi"}]}]})");
  EXPECT_EQ(field(stale, "code"), "unknown_solution_path");

  // An empty expectation is fine; a missing one is not.
  EXPECT_EQ(send("POST", "/request/req_dark_mode/regenerate", R"({"expectation":""})").status, 200);
  // With no expectation to ask about, the general question comes first.
  EXPECT_EQ(request("req_dark_mode").SolutionPaths->front().Question,
            "How far should the first version go?");
  // {} parses as an object, so this fails on the missing field with 422 and not as bad JSON with
  // 400.
  EXPECT_EQ(send("POST", "/request/req_dark_mode/regenerate", "{}").status, 422);
}

TEST_F(Resources, ACaptureJoinsTheRequestItSpeaksOfOrStartsOne) {
  // Taken before the capture, so the test checks the step of one and not a fixed reach.
  const double before = request("req_offline_photos").Reach;
  const Reply linked = send("POST", "/capture/", R"({"project_id":"prj_field",
      "description":"Our photos vanish when the upload happens offline","tags":["mobile"]})");
  ASSERT_EQ(linked.status, 201) << linked.text();
  EXPECT_EQ(field(linked, "status"), "linked");
  const records::Request joined = request("req_offline_photos");
  // Exact comparison is fine for small whole numbers in a double. The score below needs
  // EXPECT_DOUBLE_EQ because 1.2 has no exact binary form.
  EXPECT_EQ(joined.Reach, before + 1);
  EXPECT_DOUBLE_EQ(joined.Score, 8.1);  // 9 × 3 × 1.2 ÷ 4
  // New captures are appended, so the one just made is the last.
  EXPECT_EQ(joined.Captures->back().ID, field(linked, "id"));

  // The leading break and blanks, the second sentence and the second line should all be missing
  // from the new request's name, which comes from triage().
  const Reply fresh = send("POST", "/capture/", R"({"project_id":"prj_field",
      "description":"\n  The app crashes when I open the calendar. Every time.\nSecond line."})");
  ASSERT_EQ(fresh.status, 201) << fresh.text();
  EXPECT_EQ(field(fresh, "status"), "new_request");
  const Reply list = send("GET", "/request/?project_id=prj_field");
  EXPECT_NE(list.text().find(R"("name":"The app crashes when I open the calendar","description")"),
            std::string_view::npos);
  EXPECT_NE(list.text().find(R"("type":"bug","status":"needs_answers")"), std::string_view::npos);

  struct Case {
    const char* body;
    int status;
    const char* code;
  };
  // In order: a description that is blank once trimmed, no project, an unknown project, and a
  // number where text belongs. The last one fails in decoding, so it is answered like broken JSON
  // with 400.
  const Case refused[] = {
      {R"({"project_id":"prj_field","description":" \n\t "})", 422, "validation_failed"},
      {R"({"description":"x"})", 422, "validation_failed"},
      {R"({"project_id":"prj_nowhere","description":"x"})", 404, "not_found"},
      {R"({"project_id":7,"description":"x"})", 400, "invalid_json"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.body);
    const Reply r = send("POST", "/capture/", c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(field(r, "code"), c.code);
  }
}

TEST_F(Resources, LockingTakesAnAdminAndIsHarmlessTwice) {
  // The second round finds the spec already locked and skips the change, yet must give the same
  // answer.
  for (int i = 0; i < 2; ++i) {
    const Reply r = send("PATCH", "/spec/spec_barcode", R"({"locked":true})");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.text().find(R"("locked":true)"), std::string_view::npos);
  }
  // The request's embedded spec shows the lock as well.
  EXPECT_TRUE(request("req_barcode").Spec->Locked);

  // In this spec's workspace the user is a plain member, so the body is fine and the role decides.
  const Reply member = send("PATCH", "/spec/spec_jp_address", R"({"locked":true})");
  EXPECT_EQ(member.status, 403);
  EXPECT_EQ(meta(member), R"({"required_role":"admin","role":"member"})");
  EXPECT_EQ(send("PATCH", "/spec/spec_barcode", R"({"locked":"yes"})").status, 422);
  EXPECT_EQ(field(send("PATCH", "/spec/spec_nope", R"({"locked":true})"), "code"), "not_found");
}

TEST_F(Resources, IndexingMarksTheSourceIndexedNow) {
  ASSERT_EQ(send("POST", "/source/src_interviews/index").status, 202);
  const Reply list = send("GET", "/source?project_id=prj_field");
  // The manual clock has not moved since the POST, so the time can be compared exactly.
  const std::string now = timestampOf(m_clock.now).format();
  // Matching the two neighbouring fields as one piece of text ties the status and the time to the
  // same source.
  EXPECT_NE(list.text().find(R"("lookup_status":"indexed","last_indexed_at":")" + now + "\""),
            std::string_view::npos)
      << list.text();
  EXPECT_EQ(send("POST", "/source/src_nope/index").status, 404);
}

TEST_F(Resources, ListsNeedAKnownProject) {
  struct Case {
    const char* path;
    int status;
  };
  // An empty project_id and a missing one get the same 422, and an unknown one gets 404. For
  // /project the filter is optional, so it fails only when it names an unknown workspace.
  const Case cases[] = {
      {"/request/?project_id=", 422},         {"/request/", 422},
      {"/spec/?project_id=prj_nope", 404},    {"/source?project_id=prj_nope", 404},
      {"/project?workspace_id=ws_nope", 404}, {"/project?workspace_id=ws_harbor", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(send("GET", c.path).status, c.status);
  }
  // The 200 above does not show that the filter works; this does, by looking for a project that
  // belongs elsewhere.
  EXPECT_EQ(send("GET", "/project?workspace_id=ws_harbor").text().find("prj_field"),
            std::string_view::npos);
  EXPECT_NE(send("GET", "/project").text().find("prj_storefront"), std::string_view::npos);
}

}  // namespace
}  // namespace sorvo::sandbox
