// The service's own writing: names cut from captures, the triage of a
// capture and the matching of a capture to a request.
#include "sandbox/writing.hpp"

#include <gtest/gtest.h>

namespace sorvo::sandbox {
namespace {

// The two cases at 11 mark the boundary: "exactly ten" has 11 code points and returns whole, "one
// too many" has 12 and is cut. The Japanese text has nine code points in 27 bytes, so counting
// bytes would wrongly cut it at 9.
TEST(SandboxWriting, ShortenedCountsCodePointsAndCutsWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"exactly ten", 11, "exactly ten"},      {"one too many", 11, "one too ma…"},
      {"trailing blank cut", 10, "trailing…"}, {"住所が途中で切れる", 9, "住所が途中で切れる"},
      {"住所が途中で切れる", 5, "住所が途…"},  {"", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortened(c.text, c.max), c.out);
  }
  // U+3000 and U+00A0 take several bytes in UTF-8, so this fails if trimming knows only ASCII
  // blanks.
  EXPECT_EQ(trimmed("\u3000 \n text\t\u00a0"), "text");
}

// "fails" folds to "fail" and makes the first case a bug; "Urgent" raises the impact but leaves
// the type a feature. The 80 letters offer no sentence end, so only the limit of 60 cuts them, to
// 59 and the ellipsis.
TEST(SandboxWriting, TriageNamesAndSortsANewCapture) {
  struct Case {
    std::string description;
    std::string name;
    std::string_view type;
    double impact;
  };
  const Case cases[] = {
      {"  Export fails for large boards. Happens daily.\nMore", "Export fails for large boards",
       "bug", 1},
      {"The map is so slow on Mondays", "The map is so slow on Mondays", "improvement", 1},
      {"Urgent: we need SSO for our whole team.", "Urgent: we need SSO for our whole team",
       "feature", 3},
      {std::string(80, 'x'), std::string(59, 'x') + "…", "feature", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const Triage t = triage(c.description);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.type, c.type);
    EXPECT_EQ(t.impact, c.impact);
  }
}

// The first name folds to "queue", "photo", "upload" and "offline", as "while" is a stop word.
TEST(SandboxWriting, ACaptureMatchesByTheRequestsKeywords) {
  Store store;
  auto add = [&](const char* id, const char* name) {
    StoredRequest r;
    r.rec.ID = id;
    r.rec.Name = name;
    r.projectId = "p1";
    store.requests.add(std::move(r));
  };
  add("r_photos", "Queue photo uploads while offline");
  add("r_dark", "Dark mode");
  add("r_search", "Search");
  add("r_elsewhere", "Calendar export");
  // The helper puts every request in "p1", so this one is moved afterwards. Its name shares both
  // keywords with the last case, which leaves the project check as the only reason it does not
  // match.
  store.requests.find("r_elsewhere")->projectId = "p2";

  struct Case {
    const char* description;
    const char* match;  // nullptr: a new request
  };
  const Case cases[] = {
      {"Photos are lost when the upload fails", "r_photos"},  // two keywords, plurals folded
      {"PLEASE add a dark theme", nullptr},                   // "dark" alone of two
      {"Search finds nothing", "r_search"},                   // the one keyword of a name
      {"Photo quality is poor", nullptr},                     // one keyword of a long name
      {"calendar export is broken", nullptr},                 // another project's request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const StoredRequest* found = matchRequest(store, "p1", c.description);
    if (c.match) {
      // ASSERT ends the test here on a null result, before the next line dereferences it.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->rec.ID, c.match);
    } else {
      EXPECT_EQ(found, nullptr);
    }
  }
}

}  // namespace
}  // namespace sorvo::sandbox
