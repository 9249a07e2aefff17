// Generated requests for benchmarks: many requests whose texts look like the
// real thing (lengths, a share of non-ASCII and East Asian text, escapes),
// made from fixed word lists by a seeded generator so every run serves the
// same texts (only the creation times follow the clock).
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sandbox/seed.hpp"
#include "sandbox/writing.hpp"

namespace sorvo::sandbox {
namespace {

// splitmix64: small, fast and the same on every platform.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& from) {
    return from[next() % N];
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }

 private:
  std::uint64_t m_state;
};

constexpr std::array<const char*, 12> kVerbs = {
    "Faster",        "Filter the",    "Bulk edit in",        "Export from",       "Share links to",
    "Undo in",       "Shortcuts for", "Offline support for", "Clearer errors in", "Sorting in",
    "Templates for", "Search in",
};

constexpr std::array<const char*, 14> kSubjects = {
    "photo uploads",       "the route planner",    "invoices",      "the work order list",
    "the customer portal", "notifications",        "calendar sync", "timesheets",
    "the parts catalogue", "the signature screen", "the map view",  "team chat",
    "daily reports",       "checklists",
};

constexpr std::array<const char*, 6> kQualifiers = {
    "",
    " on tablets",
    " for large teams",
    " without signing in again",
    " (asked for by several customers)",
    " in the evening summary",
};

// Whole names in other scripts, every tenth request or so.
constexpr std::array<const char*, 6> kOtherNames = {
    "検索結果を日付で並べ替えたい",      "Übersicht der offenen Aufträge filtern",
    "다크 모드에서 지도 보기",           "Informe semanal en PDF con el logotipo",
    "Emoji-Reaktionen 👍 in Kommentaren", "作業報告書に写真を自動で添付する",
};

constexpr std::array<const char*, 8> kQuotes = {
    "It takes far too many taps to get this done on site.",
    "We lose time every single day because of this.",
    "Our office staff keep asking the technicians to redo it.",
    "Could this work like it does in our old tool?",
    "Das kostet uns jeden Tag Zeit – bitte vereinfachen.",
    "現場でこの操作に時間がかかりすぎます。",
    "The \"quick\" way is not quick at all <honestly>.",
    "Customers notice & complain when it goes wrong.",
};

constexpr std::array<const char*, 4> kTypes = {"feature", "feature", "improvement", "bug"};
constexpr std::array<const char*, 5> kStatuses = {"new", "needs_answers", "needs_answers",
                                                  "planned", "drafted"};
constexpr std::array<double, 5> kImpacts = {0.25, 0.5, 1, 2, 3};
constexpr std::array<double, 6> kEfforts = {0.5, 1, 2, 3, 5, 8};
constexpr std::array<const char*, 3> kPathImpacts = {"low", "medium", "high"};

std::string padded(const char* prefix, std::size_t n) {
  char out[32];
  std::snprintf(out, sizeof out, "%s%07zu", prefix, n);
  return out;
}

}  // namespace

void addGeneratedRequests(Store& store, std::string_view projectId, std::size_t count,
                          TimePoint now) {
  Generator gen(0x5eed);
  const TextView project = store.keep(std::string(projectId));
  for (std::size_t i = 1; i <= count; ++i) {
    // Every draw is its own statement: the order of draws fixes the bytes.
    const std::string subject = gen.pick(kSubjects);
    const bool otherScript = gen.next() % 10 == 0;
    const char* verb = gen.pick(kVerbs);
    const char* qualifier = gen.pick(kQualifiers);
    const char* otherName = gen.pick(kOtherNames);
    const std::string name =
        otherScript ? std::string(otherName) : std::string(verb) + " " + subject + qualifier;
    const int mentions = gen.between(2, 40);
    const int weeks = gen.between(1, 12);
    const int teamSize = gen.between(5, 80);
    const int customers = gen.between(1, 9);
    const std::string quote = gen.pick(kQuotes);

    StoredRequest r;
    r.projectId = project;
    r.rec.ID = store.keep(padded("req_g", i));
    r.rec.Name = store.keep(name);
    r.rec.Description =
        store.keep("Customers working with " + subject + " say: \"" + quote + "\"\nThis came up " +
                   std::to_string(mentions) + " times in the last " + std::to_string(weeks) +
                   " weeks, from teams of up to " + std::to_string(teamSize) + ".");
    r.rec.Analysis =
        store.keep("Clustered from " + std::to_string(mentions) + " captures across " +
                   std::to_string(customers) + " customers. The request touches " + subject +
                   ", which most active accounts use every day; effort is "
                   "estimated from similar changes.");
    r.rec.Type = gen.pick(kTypes);
    r.rec.Status = gen.pick(kStatuses);
    r.rec.Reach = gen.between(1, 20) / 2.0;
    r.rec.Impact = gen.pick(kImpacts);
    r.rec.GoalAlignment = gen.between(5, 15) / 10.0;
    r.rec.Effort = gen.pick(kEfforts);
    r.rec.Score = rigeScore(r.rec.Reach, r.rec.Impact, r.rec.GoalAlignment, r.rec.Effort);
    r.rec.CreatedAt = timestampOf(now - std::chrono::minutes(gen.between(60, 180 * 24 * 60)));

    r.rec.Captures.emplace();
    for (int c = 1; c <= 2; ++c) {
      const TextView said = gen.pick(kQuotes);
      r.rec.Captures->push_back({store.keep(padded("cap_g", i) + "_" + std::to_string(c)),
                                 store.keep("Feedback about " + subject), said, "linked"});
    }
    records::SolutionPath path;
    path.ID = store.keep(padded("sp_g", i));
    path.Question = "How far should the first version go?";
    path.Context = "Most reports come from mobile users.";
    path.Impact = gen.pick(kPathImpacts);
    path.Multiple = gen.next() % 2 == 0;
    path.Options = std::vector<records::SolutionOption>{
        {"Smallest useful slice", "ships in days"},
        {"The full feature on every platform", "weeks of work"},
        {"Behind a feature flag", "quick feedback"},
    };
    path.Selections = std::vector<records::SolutionSelection>{};
    r.rec.SolutionPaths = std::vector<records::SolutionPath>{std::move(path)};
    store.requests.add(std::move(r));
  }
}

}  // namespace sorvo::sandbox
