// The request view, line by line, and the two number forms it prints.
#include "commands/request_view.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorvo::commands {
namespace {

TEST(RequestNumbers, FixedAndGeneralFormsFollowPrintf) {
  struct Case {
    double value;
    std::string fixed1;
    std::string general2;
  };
  // 99.5 lies midway between 99 and 100 and goes to the even 100, whose exponent 2 calls for
  // exponent notation. At the small end 0.0001, with exponent -4, is the last power of ten in
  // fixed notation; 0.00001234 has -5 and gives "1.2e-05".
  const Case cases[] = {
      // 7.26 lies above the tie and 7.25 is an exact tie that goes to even.
      {7.26, "7.3", "7.3"},
      {7.25, "7.2", "7.2"},
      {0.05, "0.1", "0.05"},  // 0.05 is slightly above the tie in binary
      {100, "100.0", "1e+02"},
      {12, "12.0", "12"},
      {99.5, "99.5", "1e+02"},
      {0.5, "0.5", "0.5"},
      {0, "0.0", "0"},
      {1, "1.0", "1"},
      {0.0001, "0.0", "0.0001"},
      {0.00001234, "0.0", "1.2e-05"},
      {-3.14159, "-3.1", "-3.1"},
      {1234567.0, "1234567.0", "1.2e+06"},
      {1e20, "1" + std::string(20, '0') + ".0", "1e+20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(formatFixed1(c.value), c.fixed1);
    EXPECT_EQ(formatGeneral2(c.value), c.general2);
  }
}

// Sets only the fields the view prints in every case, so each test adds just the sections it is
// about.
records::Request bareRequest() {
  records::Request r;
  r.ID = "r1";
  r.Name = "Dark mode";
  r.Type = "feature";
  r.Status = "open";
  r.Score = 7.26;
  r.Reach = 100;
  r.Impact = 12;
  r.GoalAlignment = 99.5;
  r.Effort = 0.5;
  return r;
}

// The score uses the one-decimal form and the four factors the two-digit form, hence 7.3 beside
// 1e+02.
constexpr const char* kHead =
    "Dark mode (r1)\n"
    "Type: feature  Status: open  Score: 7.3\n"
    "RIGE: reach 1e+02 x impact 12 x goal 1e+02 / effort 0.5\n";

TEST(RequestView, BareRequestIsThreeLines) {
  EXPECT_EQ(formatRequest(bareRequest()), kHead);
  // Present but empty lists print nothing either.
  records::Request r = bareRequest();
  // emplace makes the list present with no elements, which must look the same as an absent one.
  r.Captures.emplace();
  r.SolutionPaths.emplace();
  EXPECT_EQ(formatRequest(r), kHead);
}

TEST(RequestView, EverySectionInOrder) {
  records::Request r = bareRequest();
  r.Description = " ";  // blanks count as text
  r.Analysis = "Asked often.\nCheap.";
  // Three default captures are enough, because the view prints their number and nothing of their
  // content.
  r.Captures.emplace(3);
  records::SolutionPath first;
  first.ID = "p1";
  first.Question = "Which themes?";
  first.Multiple = true;
  first.Context = "Settings";
  first.Impact = "high";
  // Sepia has no impact, yet its line must stay, ending in the dash and a space.
  first.Options = std::vector<records::SolutionOption>{{"Dark", "big"}, {"Sepia", ""}};
  first.Selections = std::vector<records::SolutionSelection>{{"Dark", false}, {"OLED", true}};
  records::SolutionPath second;  // nothing but its line
  second.ID = "p2";
  second.Question = "When?";
  records::SolutionPath third;
  third.ID = "p3";
  third.Question = "Who?";
  // Selections without options: the two lists are printed independently of each other.
  third.Selections = std::vector<records::SolutionSelection>{{"Admins", false}};
  r.SolutionPaths = std::vector<records::SolutionPath>{first, second, third};
  r.Spec.emplace().Title = "Dark mode spec";
  r.Spec->ID = "s1";

  const std::string body =
      "\nDescription:\n \n"
      "\nAnalysis:\nAsked often.\nCheap.\n"
      "\nCaptures: 3\n"
      "\nSolution paths:\n"
      "1. Which themes? [multiple] (p1)\n"
      "   Context: Settings\n"
      "   Impact: high\n"
      "   - Dark \u2014 big\n"
      "   - Sepia \u2014 \n"
      "   > selected: Dark\n"
      "   > selected: OLED (custom)\n"
      "2. When? (p2)\n"
      "3. Who? (p3)\n"
      "   > selected: Admins\n";
  EXPECT_EQ(formatRequest(r), kHead + body + "\nSpec: Dark mode spec (s1)\n");

  // Locking changes only the text inside the parentheses; all that comes before must stay the
  // same.
  r.Spec->Locked = true;
  EXPECT_EQ(formatRequest(r), kHead + body + "\nSpec: Dark mode spec (s1, locked)\n");
}

}  // namespace
}  // namespace sorvo::commands
