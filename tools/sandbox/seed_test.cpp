// What the sandbox serves must decode by the records' own rules, and the
// seeded relations must hold together.
#include "sandbox/seed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "records/decode.hpp"
#include "sandbox/test_support.hpp"

namespace sorvo::sandbox {
namespace {

using testing::call;

// Decodes a reply into a list and adds its document to `docs`. The records refer to the document's
// text, so the caller must keep `docs` for as long as it uses the list.
template <class T>
records::List<T> decodeList(const Reply& r, std::vector<std::shared_ptr<records::Document>>& docs) {
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(r.status, 200) << r.text();
  docs.push_back(records::Document::copyOf(r.text()));
  records::List<T> out;
  const auto decoded = records::decode(*docs.back(), out);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_TRUE(out.has_value());
  return out;
}

// Walks from workspaces to projects to their requests, specs and sources over the service's own
// paths, so that both the seed data and its encoding are checked.
TEST(SandboxSeed, EveryListDecodesAndTheRelationsHold) {
  testing::ManualClock clock;
  Service service(Settings{}, clock.clock());
  const std::string auth = testing::signIn(service, clock);
  // Declared before the lists so that it is destroyed after them.
  std::vector<std::shared_ptr<records::Document>> docs;
  auto get = [&](const std::string& path) { return service.handle(call("GET", path, "", auth)); };

  const auto workspaces = decodeList<records::Workspace>(get("/workspace"), docs);
  // Stops the test here on a wrong size, since the next line reads both elements.
  ASSERT_EQ(workspaces->size(), 2u);
  EXPECT_NE((*workspaces)[0].Member->Role, (*workspaces)[1].Member->Role);

  std::size_t requests = 0, specs = 0, sources = 0;
  for (const auto& w : *workspaces) {
    for (const auto& p : *w.Projects) {
      const std::string project(p.ID);
      const auto rs = decodeList<records::Request>(get("/request/?project_id=" + project), docs);
      const auto ss = decodeList<records::Spec>(get("/spec/?project_id=" + project), docs);
      const auto src = decodeList<records::Source>(get("/source?project_id=" + project), docs);
      requests += rs->size();
      specs += ss->size();
      sources += src->size();
      for (const auto& r : *rs) {
        // Recomputes the score from the served factors, rounded to two decimals: req_map_slow has
        // 7 * 2 * 1.1 / 5 = 3.08.
        EXPECT_DOUBLE_EQ(r.Score,
                         std::round(r.Reach * r.Impact * r.GoalAlignment / r.Effort * 100) / 100)
            << r.ID;
        if (r.Spec) {
          EXPECT_EQ(r.Spec->RequestID, r.ID);
        }
      }
      for (const auto& s : *ss) {
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(s.Request.has_value()) << s.ID;
        EXPECT_EQ(s.Request->ID, s.RequestID);
        EXPECT_FALSE(s.Content.empty());
      }
    }
  }
  // Totals over all projects, so a seed with a mistyped project id shows up as a missing one.
  // Twelve also means that default settings generate no requests.
  EXPECT_EQ(requests, 12u);
  EXPECT_EQ(specs, 3u);
  EXPECT_GE(sources, 4u);
}

TEST(SandboxSeed, GeneratedRequestsLookLikeTheRealThing) {
  testing::ManualClock clock;
  Service service(Settings{.generatedRequests = 2000}, clock.clock());
  const std::string auth = testing::signIn(service, clock);
  const Reply r = service.handle(
      call("GET", std::string("/request/?project_id=") + kFirehoseProject, "", auth));
  std::vector<std::shared_ptr<records::Document>> docs;
  const auto list = decodeList<records::Request>(r, docs);
  ASSERT_EQ(list->size(), 2000u);
  const auto nonAscii = std::count_if(list->begin(), list->end(), [](const records::Request& q) {
    // Every byte of a multi-byte UTF-8 character has its top bit set, so one such byte marks the
    // name as non-ASCII.
    return std::any_of(q.Name.begin(), q.Name.end(), [](char c) { return c & 0x80; });
  });
  // Together the bounds ask for more than 5% and less than 20% of the 2000 names.
  EXPECT_GT(nonAscii, 100);
  EXPECT_LT(nonAscii, 400);
  // About the size of a real request, so that benchmarks move realistic
  // amounts of JSON.
  const double perRequest = static_cast<double>(r.text().size()) / list->size();
  // Bytes of the whole reply divided by the number of requests, so 2000 requests make between 2
  // and 3.2 million bytes.
  EXPECT_GT(perRequest, 1000);
  EXPECT_LT(perRequest, 1600);
  // The other projects are untouched.
  EXPECT_EQ(service.handle(call("GET", "/request/?project_id=prj_dispatch", "", auth))
                .text()
                .find("req_g"),
            std::string_view::npos);
}

}  // namespace
}  // namespace sorvo::sandbox
