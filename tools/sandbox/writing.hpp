// What the service writes by itself: the triage of a new capture into a
// request, the matching of a capture to a request it already has, solution
// paths, and the spec drafted from a request's answers. Plain rules over the
// texts, so a session with the sandbox reads like one with the real service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sandbox/store.hpp"

namespace sorvo::sandbox {

// reach × impact × goal alignment ÷ effort, to two decimals.
double rigeScore(double reach, double impact, double goal, double effort);

// A first reading of a capture that starts a new request.
struct Triage {
  std::string name;       // the first line or sentence, at most 60 characters
  std::string_view type;  // "bug", "improvement" or "feature"
  std::string analysis;
  double reach = 1, impact = 1, goal = 1, effort = 2;
};
Triage triage(std::string_view description);

// The request of `projectId` whose name the capture speaks of (two shared
// keywords, or every keyword of a short name), or nullptr.
StoredRequest* matchRequest(Store& store, std::string_view projectId, std::string_view description);

// Fresh solution paths for a request, with new identifiers and no
// selections. A non-empty expectation leads them: the first path asks how to
// meet it and its options name it.
records::List<records::SolutionPath> writeSolutionPaths(Store& store, const records::Request& r,
                                                        std::string_view expectation);

// The markdown of the spec drafted from a request and the selections on its
// paths.
std::string writeSpec(const records::Request& r, std::string_view date);

// `text` without Unicode white space at either end.
std::string_view trimmed(std::string_view text);
// At most `max` code points of `text`; a cut text ends in "…".
std::string shortened(std::string_view text, std::size_t max);

}  // namespace sorvo::sandbox
