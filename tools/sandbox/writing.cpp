/*
 * Turns the free text of captures into requests, solution paths and a markdown spec by fixed word
 * lists and text templates. keywords() folds a text into a set of comparable words; triage() picks
 * type and impact from that set, and matchRequest() compares it with the names of stored requests.
 * writeSolutionPaths() copies the templates for the request's type into records without
 * selections, and writeSpec() sorts a request's paths into decisions and open questions by whether
 * they hold a selection. Results are returned to the caller; the request passed in is only read.
 */
#include "sandbox/writing.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "json/writer.hpp"
#include "text/utf8.hpp"

namespace sorvo::sandbox {
namespace {

struct OptionText {
  const char* label;
  const char* impact;
};

// Template for one solution path. The pointers refer to string literals, which live as long as the
// program, and an empty context is copied through as it is.
struct PathText {
  const char* question;
  const char* context;
  const char* impact;
  bool multiple;
  std::vector<OptionText> options;
};

// A type other than "bug" or "improvement", even an empty one, gets the feature paths, so there
// are always templates to copy. The lists are built on the first call and shared afterwards, so
// the returned reference stays valid.
const std::vector<PathText>& pathsFor(std::string_view type) {
  static const std::vector<PathText> kFeature = {
      {"How far should the first version go?",
       "A narrow first version ships sooner and shows whether the need is as wide as reported.",
       "high",
       false,
       {{"Smallest useful slice for the most common case", "ships in days; some users wait"},
        {"The full feature on every platform", "weeks of work; one launch"},
        {"Behind a feature flag for early adopters", "quick feedback; one more rollout step"}}},
      {"Who should get it first?",
       "The captures behind this request come from these groups.",
       "medium",
       true,
       {{"Customers who asked for it", "fast validation"},
        {"All customers", "largest reach"},
        {"Internal teams", "safest; slowest feedback"}}},
  };
  static const std::vector<PathText> kBug = {
      {"How should the fix be delivered?",
       "Reporters are blocked today; the fix competes with planned work.",
       "high",
       false,
       {{"Hotfix release this week", "fastest; interrupts planned work"},
        {"Next scheduled release", "no disruption; users wait"},
        {"Mitigate on the server now, fix the app later", "relief today; two changes"}}},
      {"What should guard against a regression?",
       "",
       "medium",
       true,
       {{"An automated test that reproduces the report", "catches it before release"},
        {"An alert on the error rate", "catches it in production"},
        {"A step in the release checklist", "cheap; relies on people"}}},
  };
  static const std::vector<PathText> kImprovement = {
      {"What should improve first?",
       "The reports name several rough edges; one change should come first.",
       "medium",
       false,
       {{"The most frequent path through the screen", "most users notice"},
        {"The slowest case reported", "fixes the worst experience"},
        {"Both, in one redesign", "largest effort"}}},
      {"How will we know it worked?",
       "",
       "low",
       true,
       {{"A measured target, such as the 95th percentile time", "objective"},
        {"Fewer support tickets on the topic", "slow to show"},
        {"A follow-up with the people who reported it", "direct; small sample"}}},
  };
  if (type == "bug") return kBug;
  if (type == "improvement") return kImprovement;
  return kFeature;
}

// Bytes from 0x80 up count as letters, which keeps a multi-byte UTF-8 character within one word.
// The parameter is unsigned because std::isalnum is undefined for the negative values a plain char
// may hold.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// Entries are compared with words already folded by keywords(), so a new one must be in lower
// case, have at least four bytes and, if longer than four, not end in "s".
const std::set<std::string, std::less<>>& stopWords() {
  static const std::set<std::string, std::less<>> kWords = {
      "about", "after", "also",  "because", "been",  "before", "could",  "every",  "from",  "have",
      "into",  "just",  "like",  "more",    "need",  "only",   "please", "should", "some",  "still",
      "than",  "that",  "their", "them",    "then",  "there",  "they",   "this",   "very",  "want",
      "were",  "what",  "when",  "where",   "which", "while",  "will",   "with",   "would", "your",
  };
  return kWords;
}

// Lower-case words of four bytes or more, without stop words and without a
// plural "s", so "Photos" and "photo" meet.
std::set<std::string> keywords(std::string_view text) {
  std::set<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !isWordByte(static_cast<unsigned char>(text[i]))) ++i;
    std::string word;
    while (i < text.size() && isWordByte(static_cast<unsigned char>(text[i]))) {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
      ++i;
    }
    // The "s" goes before the length and stop word checks: "fails" becomes "fail" and is kept,
    // "wants" becomes "want" and is dropped. Four-byte words keep theirs, so "this" still meets
    // its stop word. When the text ends in punctuation the last word is empty, and the size test
    // keeps back() from being called on it.
    if (word.size() > 4 && word.back() == 's') word.pop_back();
    if (word.size() >= 4 && !stopWords().count(word)) out.insert(word);
  }
  return out;
}

// The listed words must be in the form keywords() produces: "error" also covers "errors", while
// "errors" in a list would match nothing.
bool mentions(const std::set<std::string>& words, std::initializer_list<const char*> any) {
  return std::any_of(any.begin(), any.end(), [&](const char* w) { return words.count(w) != 0; });
}

std::string number(double d) {
  std::string out;
  json::appendFloat(out, d);
  return out;
}

}  // namespace

double rigeScore(double reach, double impact, double goal, double effort) {
  // An effort of zero or less scores 0, which also keeps the division below away from zero.
  if (effort <= 0) return 0;
  // Scaling by 100 around the rounding keeps two decimals: 1 × 1 × 1 / 3 becomes 33.33, rounds to
  // 33 and returns 0.33.
  return std::round(reach * impact * goal / effort * 100) / 100;
}

// The result is a view into the caller's text, which must outlive it. Invalid UTF-8 counts as
// content and stops the trimming at either end.
std::string_view trimmed(std::string_view text) {
  while (!text.empty()) {
    const auto d = text::decodeUtf8(text);
    if (!d.valid() || !text::isWhiteSpace(d.cp)) break;
    text.remove_prefix(d.size);
  }
  // From the end: find the last code point that is not white space.
  std::size_t end = 0;
  // Decoding runs forward only, so the whole text is walked and `end` moves past every code point
  // that is not white space. For "a b " it stops at 3, because the "b" carries it over the inner
  // blank. A text of white space alone was emptied above and leaves it at 0.
  for (std::size_t i = 0; i < text.size();) {
    const auto d = text::decodeUtf8(text.substr(i));
    i += d.size;
    if (!d.valid() || !text::isWhiteSpace(d.cp)) end = i;
  }
  return text.substr(0, end);
}

std::string shortened(std::string_view text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    // One place is left here, for either the last code point or the ellipsis. With a limit of 11,
    // "one too many" has 12 code points, so its first ten are kept and "…" is the eleventh. Limits
    // start at 1, since max - 1 is unsigned.
    if (count == max - 1) {
      // Room for one more code point: the text fits only if this is its last.
      const auto d = text::decodeUtf8(text.substr(i));
      if (i + d.size == text.size()) return std::string(text);
      // Trimming the cut piece avoids a blank before the ellipsis, so the result can be shorter
      // than the limit.
      return std::string(trimmed(text.substr(0, i))) + "…";
    }
    i += text::decodeUtf8(text.substr(i)).size;
  }
  return std::string(text);
}

Triage triage(std::string_view description) {
  const std::string_view text = trimmed(description);
  std::string_view first = text.substr(0, text.find('\n'));
  // Only a full stop followed by a blank ends the sentence, so "Version 2.1 crashes" is not cut
  // inside its number.
  if (auto stop = first.find(". "); stop != std::string_view::npos) first = first.substr(0, stop);
  // Handles a full stop at the very end of the line, where no blank follows. The size check leaves
  // a lone "." in place, so the name does not become empty.
  if (first.size() > 1 && first.back() == '.') first.remove_suffix(1);

  Triage t;
  t.name = shortened(trimmed(first), 60);
  // The whole text is read, not just the sentence used as the name, so a later line can decide
  // type and impact.
  const auto words = keywords(text);
  // Bug words are tested first, so a text with both "slow" and "crashed" is a bug. "crashe" is
  // what keywords() leaves of "crashes".
  if (mentions(words, {"crash", "crashe", "crashed", "error", "broken", "fail", "failed", "failing",
                       "wrong", "cannot", "freeze", "frozen", "lost"})) {
    t.type = "bug";
    // The other two types keep the default effort of 2.
    t.effort = 1;
  } else if (mentions(words, {"slow", "faster", "slower", "improve", "better", "easier",
                              "confusing", "clunky"})) {
    t.type = "improvement";
  } else {
    t.type = "feature";
  }
  // Urgency is independent of the type; without one of these words the impact stays at its default
  // of 1.
  if (mentions(words, {"urgent", "critical", "blocker", "blocked", "asap"})) t.impact = 3;
  t.analysis = "New request from one capture. It reads as a " + std::string(t.type) +
               (t.impact >= 3 ? ", and the reporter says it is urgent" : "") +
               ". Reach starts at 1 and grows with every matching capture; effort is a first "
               "guess until the team sizes it.";
  return t;
}

StoredRequest* matchRequest(Store& store, std::string_view projectId,
                            std::string_view description) {
  const auto said = keywords(description);
  StoredRequest* best = nullptr;
  std::size_t bestShared = 0;
  for (const auto& stored : store.requests.all()) {
    if (stored.projectId != projectId) continue;
    const auto named = keywords(stored.rec.Name);
    std::size_t shared = 0;
    for (const auto& w : named) shared += said.count(w);
    // The `shared >= 1` part matters for a name without keywords, where 0 == 0 would otherwise
    // match every capture.
    const bool enough = shared >= 2 || (shared >= 1 && shared == named.size());
    // The strict comparison lets the earlier request in store order win a tie.
    if (enough && shared > bestShared) {
      // The loop sees const entries, so the request is looked up again by ID to get a pointer the
      // caller can write through. The store still owns it.
      best = store.requests.find(stored.rec.ID);
      bestShared = shared;
    }
  }
  return best;
}

records::List<records::SolutionPath> writeSolutionPaths(Store& store, const records::Request& r,
                                                        std::string_view expectation) {
  std::vector<records::SolutionPath> paths;
  // The shortened wish is quoted in the question and options, while the context carries the full
  // expectation. One made only of white space trims to empty and adds no path.
  const std::string wish = shortened(trimmed(expectation), 60);
  if (!wish.empty()) {
    records::SolutionPath p;
    p.ID = store.newId("sp");
    p.Question = store.keep("How should the solution meet the expectation “" + wish + "”?");
    p.Context =
        store.keep("Regenerated with the expectation: " + std::string(trimmed(expectation)));
    p.Impact = "high";
    p.Options = std::vector<records::SolutionOption>{
        {store.keep("Build “" + wish + "” into the first version"),
         "meets the expectation fully; more effort"},
        {store.keep("Cover “" + wish + "” for the most common case"),
         "meets it in part; ships sooner"},
        {store.keep("Plan “" + wish + "” as a follow-up"), "fastest now; met later"},
    };
    // The list is set but empty, meaning nothing is chosen yet; writeSpec() then files the path
    // under open questions.
    p.Selections = std::vector<records::SolutionSelection>{};
    paths.push_back(std::move(p));
  }
  for (const PathText& t : pathsFor(r.Type)) {
    records::SolutionPath p;
    p.ID = store.newId("sp");
    p.Question = t.question;
    p.Context = t.context;
    p.Impact = t.impact;
    p.Multiple = t.multiple;
    // The list has to exist before push_back can reach into it.
    p.Options.emplace();
    for (const OptionText& o : t.options) p.Options->push_back({o.label, o.impact});
    p.Selections = std::vector<records::SolutionSelection>{};
    paths.push_back(std::move(p));
  }
  return paths;
}

std::string writeSpec(const records::Request& r, std::string_view date) {
  // The title travels beside the content; the markdown starts below it.
  std::string md = "_Drafted from request " + std::string(r.ID) + " (" + std::string(r.Type) +
                   ") on " + std::string(date) + "._\n\n";
  if (!r.Description.empty()) md += "## Problem\n\n" + std::string(r.Description) + "\n\n";
  if (!r.Analysis.empty()) md += "## Analysis\n\n" + std::string(r.Analysis) + "\n\n";

  // One pass over the paths fills all three texts, and each section is written afterwards only if
  // its text is not empty, so no bare heading appears.
  std::string decisions, open, criteria;
  if (r.SolutionPaths) {
    for (const auto& p : *r.SolutionPaths) {
      // A missing list and an empty one both mean the path is unanswered.
      if (!p.Selections || p.Selections->empty()) {
        open += "- " + std::string(p.Question) + "\n";
        continue;
      }
      decisions += "### " + std::string(p.Question) + "\n\n";
      for (const auto& s : *p.Selections) {
        std::string impact;
        if (p.Options) {
          for (const auto& o : *p.Options) {
            // A selection stores only its label, so the impact is found by comparing labels with
            // the path's options. Without a match it stays empty and only the label is printed.
            if (o.Label == s.Label) impact = std::string(o.Impact);
          }
        }
        decisions += "- **" + std::string(s.Label) + "**";
        if (s.Custom) {
          decisions += " (our own answer)";
        } else if (!impact.empty()) {
          decisions += " — " + impact;
        }
        decisions += "\n";
        criteria += "- [ ] " + std::string(s.Label) + "\n";
      }
      decisions += "\n";
    }
  }
  if (!decisions.empty()) md += "## Decisions\n\n" + decisions;
  if (!open.empty()) md += "## Open questions\n\n" + open + "\n";
  // A missing list counts as zero, so the later `captures > 0` checks also guard the dereference
  // of r.Captures.
  const std::size_t captures = r.Captures ? r.Captures->size() : 0;
  if (captures > 0) {
    criteria += "- [ ] The people behind the " + std::to_string(captures) +
                (captures == 1 ? " capture hear" : " captures hear") + " that it shipped\n";
  }
  if (!criteria.empty()) md += "## Acceptance criteria\n\n" + criteria + "\n";
  if (captures > 0) {
    md += "## Evidence\n\n";
    for (const auto& c : *r.Captures) {
      // Only the quote is cut to 120 code points; the name is compared with the full trimmed
      // description.
      const std::string quote = "“" + shortened(trimmed(c.Description), 120) + "”";
      // A capture named after its own first line is quoted once.
      md += c.Name == trimmed(c.Description) ? "- " + quote + "\n"
                                             : "- " + std::string(c.Name) + ": " + quote + "\n";
    }
    md += "\n";
  }
  // The score is printed as stored on the request, not recomputed from the four figures beside it.
  md +=
      "## RIGE score\n\n| Reach | Impact | Goal alignment | Effort | Score |\n"
      "|---:|---:|---:|---:|---:|\n| " +
      number(r.Reach) + " | " + number(r.Impact) + " | " + number(r.GoalAlignment) + " | " +
      number(r.Effort) + " | " + number(r.Score) + " |\n";
  return md;
}

}  // namespace sorvo::sandbox
