// The service's resource records, how response bodies decode into them and
// how they encode again (request bodies, `spec info --json`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "json/timestamp.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace sorvo::api {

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
  std::string AccessToken;     // "access_token"
  std::string RefreshToken;    // "refresh_token"
  std::int64_t ExpiresIn = 0;  // "expires_in"

  bool operator==(const Tokens&) const = default;
};

struct User {
  std::string ID;     // "id"
  std::string Name;   // "name"
  std::string Email;  // "email"

  bool operator==(const User&) const = default;
};

// The start of the device authorization flow; the integers are seconds.
struct DeviceCode {
  std::string DeviceCode;       // "device_code"
  std::string UserCode;         // "user_code"
  std::string VerificationURI;  // "verification_uri"
  std::int64_t ExpiresIn = 0;   // "expires_in"
  std::int64_t Interval = 0;    // "interval"

  bool operator==(const api::DeviceCode&) const = default;
};

struct WorkspaceMember {
  std::int64_t Role = 0;  // "role"

  bool operator==(const WorkspaceMember&) const = default;
};

struct Project {
  std::string ID;           // "id"
  std::string WorkspaceID;  // "workspace_id"
  std::string Name;         // "name"
  std::string Description;  // "description"

  bool operator==(const Project&) const = default;
};

struct Workspace {
  std::string ID;                         // "id"
  std::string Name;                       // "name"
  std::string TeamSize;                   // "team_size" (a text)
  List<Project> Projects;                 // "projects"
  std::optional<WorkspaceMember> Member;  // "workspace_member"

  bool operator==(const Workspace&) const = default;
};

struct Capture {
  std::string ID;           // "id"
  std::string Name;         // "name"
  std::string Description;  // "description"
  std::string Status;       // "status"

  bool operator==(const Capture&) const = default;
};

struct SolutionOption {
  std::string Label;   // "label"
  std::string Impact;  // "impact"

  bool operator==(const SolutionOption&) const = default;
};

// An option already selected for a solution path, as the service reports it.
struct SolutionSelection {
  std::string Label;    // "label"
  bool Custom = false;  // "custom"

  bool operator==(const SolutionSelection&) const = default;
};

struct SolutionPath {
  std::string ID;                      // "id"
  std::string Question;                // "question"
  std::string Context;                 // "context"
  std::string Impact;                  // "impact" (a text here)
  bool Multiple = false;               // "multiple"
  List<SolutionOption> Options;        // "options"
  List<SolutionSelection> Selections;  // "selections"

  bool operator==(const SolutionPath&) const = default;
};

struct Request;

// A generated spec: a markdown document drafted from a request.
struct Spec {
  std::string ID;             // "id"
  std::string RequestID;      // "request_id"
  std::string Title;          // "title"
  std::string Content;        // "content"
  bool Locked = false;        // "locked"
  Box<api::Request> Request;  // "request"
  json::Timestamp CreatedAt;  // "created_at"

  bool operator==(const Spec&) const = default;
};

// A feedback request with its RIGE score.
struct Request {
  std::string ID;                    // "id"
  std::string Name;                  // "name"
  std::string Description;           // "description"
  std::string Analysis;              // "analysis"
  std::string Type;                  // "type"
  std::string Status;                // "status"
  double Reach = 0;                  // "reach"
  double Impact = 0;                 // "impact"
  double GoalAlignment = 0;          // "goal_alignment"
  double Effort = 0;                 // "effort"
  double Score = 0;                  // "score"
  List<Capture> Captures;            // "captures"
  List<SolutionPath> SolutionPaths;  // "solution_paths"
  Box<api::Spec> Spec;               // "spec"
  json::Timestamp CreatedAt;         // "created_at"

  bool operator==(const Request&) const = default;
};

// A data source of a project.
struct Source {
  std::string ID;                 // "id"
  std::string Provider;           // "provider"
  std::string Type;               // "type"
  std::string Subject;            // "subject"
  std::string DisplayName;        // "display_name"
  std::string LookupStatus;       // "lookup_status"
  json::Timestamp LastIndexedAt;  // "last_indexed_at" (zero: never indexed)

  bool operator==(const Source&) const = default;
};

// The body that creates a capture. "origin_id" is left out when empty,
// "tags" when absent or empty.
struct CaptureInput {
  std::string ProjectID;    // "project_id"
  std::string Description;  // "description"
  std::string OriginID;     // "origin_id"
  List<std::string> Tags;   // "tags"

  bool operator==(const CaptureInput&) const = default;
};

// One chosen option inside an Answer.
struct Selection {
  std::string Label;    // "label"
  bool Custom = false;  // "custom"

  bool operator==(const Selection&) const = default;
};

// One answer to a solution path.
struct Answer {
  std::string SolutionPathID;  // "solution_path_id"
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
  std::string Code;                  // "code"
  std::string Error;                 // "error"
  std::optional<json::Object> Meta;  // "meta"

  bool operator==(const ErrorBody&) const = default;
};

// Decodes `body` (exactly one JSON value) into `out`, which is reset to its
// empty value first. A body of null leaves the record empty or the list
// absent. Keys match exactly or else without regard to letter case; unknown
// keys are ignored; a value of the wrong type fails the whole decoding with a
// one-line "json: ..." message, after which `out` is unspecified.
// Bodies with SIMDJSON_PADDING (64) spare bytes of capacity are parsed in place.
errors::Status decode(const std::string& body, Tokens& out);
errors::Status decode(const std::string& body, User& out);
errors::Status decode(const std::string& body, DeviceCode& out);
errors::Status decode(const std::string& body, Workspace& out);
errors::Status decode(const std::string& body, WorkspaceMember& out);
errors::Status decode(const std::string& body, Project& out);
errors::Status decode(const std::string& body, Spec& out);
errors::Status decode(const std::string& body, Request& out);
errors::Status decode(const std::string& body, Capture& out);
errors::Status decode(const std::string& body, SolutionPath& out);
errors::Status decode(const std::string& body, SolutionOption& out);
errors::Status decode(const std::string& body, SolutionSelection& out);
errors::Status decode(const std::string& body, Source& out);
errors::Status decode(const std::string& body, CaptureInput& out);
errors::Status decode(const std::string& body, Answer& out);
errors::Status decode(const std::string& body, Selection& out);
errors::Status decode(const std::string& body, AnswersDocument& out);
errors::Status decode(const std::string& body, ErrorBody& out);
errors::Status decode(const std::string& body, List<Workspace>& out);
errors::Status decode(const std::string& body, List<Project>& out);
errors::Status decode(const std::string& body, List<Spec>& out);
errors::Status decode(const std::string& body, List<Request>& out);
errors::Status decode(const std::string& body, List<Source>& out);
errors::Status decode(const std::string& body, List<Answer>& out);

// Writes the record as one JSON object, keys in field order. Absent lists and
// records are written as null, empty lists as [].
void write(json::Writer& w, const Tokens& r);
void write(json::Writer& w, const User& r);
void write(json::Writer& w, const DeviceCode& r);
void write(json::Writer& w, const Workspace& r);
void write(json::Writer& w, const WorkspaceMember& r);
void write(json::Writer& w, const Project& r);
void write(json::Writer& w, const Spec& r);
void write(json::Writer& w, const Request& r);
void write(json::Writer& w, const Capture& r);
void write(json::Writer& w, const SolutionPath& r);
void write(json::Writer& w, const SolutionOption& r);
void write(json::Writer& w, const SolutionSelection& r);
void write(json::Writer& w, const Source& r);
void write(json::Writer& w, const CaptureInput& r);
void write(json::Writer& w, const Answer& r);
void write(json::Writer& w, const Selection& r);
void write(json::Writer& w, const AnswersDocument& r);
void write(json::Writer& w, const ErrorBody& r);
inline void write(json::Writer& w, const std::string& s) { w.string(s); }

// A list as a JSON array, or null when absent.
template <class T>
void write(json::Writer& w, const List<T>& list) {
  if (!list) {
    w.null();
    return;
  }
  w.beginArray();
  for (const auto& item : *list) write(w, item);
  w.endArray();
}

// The compact encoding of a record or list. Records hold no float that JSON
// cannot express unless code put one there; such a value comes out as null
// (use a Writer and its status() to detect it).
template <class T>
std::string toJson(const T& value) {
  json::Writer w;
  write(w, value);
  return w.take();
}

}  // namespace sorvo::api
