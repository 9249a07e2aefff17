// The service's resource records: what responses decode into and request
// bodies encode from. Texts are views: into the document a record was decoded
// from (which its owner keeps alive, see document.hpp), or into storage of
// whoever built the record by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "json/timestamp.hpp"
#include "json/value.hpp"

namespace sorvo::records {

// A text field: a view into the document (or into whoever built the record),
// never the owner of its bytes.
using TextView = std::string_view;

// An ordered list that may be absent (null or missing in the JSON), empty or
// filled; absent and empty encode differently (null and []).
template <class T>
using List = std::optional<std::vector<T>>;

// An optional record held on the heap, for the two records that hold each
// other (a Spec's Request, a Request's Spec). Copies are deep; the interface
// is the part of std::optional that the code needs.
template <class T>
class Box {
 public:
  Box() = default;
  Box(std::nullopt_t) {}
  Box(T value) : m_p(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : m_p(other.m_p ? std::make_unique<T>(*other.m_p) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) m_p = other.m_p ? std::make_unique<T>(*other.m_p) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  Box& operator=(std::nullopt_t) {
    m_p.reset();
    return *this;
  }

  bool has_value() const { return m_p != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *m_p; }
  const T& operator*() const { return *m_p; }
  T* operator->() { return m_p.get(); }
  const T* operator->() const { return m_p.get(); }
  // Replaces the content with an empty record and returns it.
  T& emplace() {
    m_p = std::make_unique<T>();
    return *m_p;
  }
  void reset() { m_p.reset(); }

  // Equal when both are absent or both hold equal records.
  friend bool operator==(const Box& a, const Box& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }

 private:
  std::unique_ptr<T> m_p;
};

// Records compare field by field; timestamps compare as instants.

// The token pair of the login and refresh endpoints.
struct Tokens {
  TextView AccessToken;        // "access_token"
  TextView RefreshToken;       // "refresh_token"
  std::int64_t ExpiresIn = 0;  // "expires_in"

  bool operator==(const Tokens&) const = default;
};

struct User {
  TextView ID;     // "id"
  TextView Name;   // "name"
  TextView Email;  // "email"

  bool operator==(const User&) const = default;
};

// The start of the device authorization flow; the integers are seconds.
struct DeviceCode {
  TextView DeviceCode;         // "device_code"
  TextView UserCode;           // "user_code"
  TextView VerificationURI;    // "verification_uri"
  std::int64_t ExpiresIn = 0;  // "expires_in"
  std::int64_t Interval = 0;   // "interval"

  bool operator==(const records::DeviceCode&) const = default;
};

struct WorkspaceMember {
  std::int64_t Role = 0;  // "role"

  bool operator==(const WorkspaceMember&) const = default;
};

struct Project {
  TextView ID;           // "id"
  TextView WorkspaceID;  // "workspace_id"
  TextView Name;         // "name"
  TextView Description;  // "description"

  bool operator==(const Project&) const = default;
};

struct Workspace {
  TextView ID;                            // "id"
  TextView Name;                          // "name"
  TextView TeamSize;                      // "team_size" (a text)
  List<Project> Projects;                 // "projects"
  std::optional<WorkspaceMember> Member;  // "workspace_member"

  bool operator==(const Workspace&) const = default;
};

struct Capture {
  TextView ID;           // "id"
  TextView Name;         // "name"
  TextView Description;  // "description"
  TextView Status;       // "status"

  bool operator==(const Capture&) const = default;
};

struct SolutionOption {
  TextView Label;   // "label"
  TextView Impact;  // "impact"

  bool operator==(const SolutionOption&) const = default;
};

// An option already selected for a solution path, as the service reports it.
struct SolutionSelection {
  TextView Label;       // "label"
  bool Custom = false;  // "custom"

  bool operator==(const SolutionSelection&) const = default;
};

struct SolutionPath {
  TextView ID;                         // "id"
  TextView Question;                   // "question"
  TextView Context;                    // "context"
  TextView Impact;                     // "impact" (a text here)
  bool Multiple = false;               // "multiple"
  List<SolutionOption> Options;        // "options"
  List<SolutionSelection> Selections;  // "selections"

  bool operator==(const SolutionPath&) const = default;
};

struct Request;

// A generated spec: a markdown document drafted from a request.
struct Spec {
  TextView ID;                    // "id"
  TextView RequestID;             // "request_id"
  TextView Title;                 // "title"
  TextView Content;               // "content"
  bool Locked = false;            // "locked"
  Box<records::Request> Request;  // "request"
  json::Timestamp CreatedAt;      // "created_at"

  bool operator==(const Spec&) const = default;
};

// A feedback request with its RIGE score.
struct Request {
  TextView ID;                       // "id"
  TextView Name;                     // "name"
  TextView Description;              // "description"
  TextView Analysis;                 // "analysis"
  TextView Type;                     // "type"
  TextView Status;                   // "status"
  double Reach = 0;                  // "reach"
  double Impact = 0;                 // "impact"
  double GoalAlignment = 0;          // "goal_alignment"
  double Effort = 0;                 // "effort"
  double Score = 0;                  // "score"
  List<Capture> Captures;            // "captures"
  List<SolutionPath> SolutionPaths;  // "solution_paths"
  Box<records::Spec> Spec;           // "spec"
  json::Timestamp CreatedAt;         // "created_at"

  bool operator==(const Request&) const = default;
};

// A data source of a project.
struct Source {
  TextView ID;                    // "id"
  TextView Provider;              // "provider"
  TextView Type;                  // "type"
  TextView Subject;               // "subject"
  TextView DisplayName;           // "display_name"
  TextView LookupStatus;          // "lookup_status"
  json::Timestamp LastIndexedAt;  // "last_indexed_at" (zero: never indexed)

  bool operator==(const Source&) const = default;
};

// The body that creates a capture. "origin_id" is left out when empty,
// "tags" when absent or empty.
struct CaptureInput {
  TextView ProjectID;    // "project_id"
  TextView Description;  // "description"
  TextView OriginID;     // "origin_id"
  List<TextView> Tags;   // "tags"

  bool operator==(const CaptureInput&) const = default;
};

// One chosen option inside an Answer.
struct Selection {
  TextView Label;       // "label"
  bool Custom = false;  // "custom"

  bool operator==(const Selection&) const = default;
};

// One answer to a solution path.
struct Answer {
  TextView SolutionPathID;     // "solution_path_id"
  List<Selection> Selections;  // "selections"

  bool operator==(const Answer&) const = default;
};

// The object form of the answers document: {"answers": [...]}.
struct AnswersDocument {
  List<Answer> Answers;  // "answers"

  bool operator==(const AnswersDocument&) const = default;
};

// The service's error object.
struct ErrorBody {
  TextView Code;                     // "code"
  TextView Error;                    // "error"
  std::optional<json::Object> Meta;  // "meta"

  bool operator==(const ErrorBody&) const = default;
};

}  // namespace sorvo::records
