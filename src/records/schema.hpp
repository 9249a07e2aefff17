// The one table per record that drives both decoding and encoding: the
// record's name (for failure messages) and its fields in order, each with
// its JSON key.
#pragma once

#include <string_view>
#include <tuple>

#include "records/records.hpp"

namespace sorvo::records {

// Ties one JSON key to one data member of T. Entries whose members differ in type are different
// Field types, so code that walks a table knows each member's type at compile time. No record data
// is held here; the value is reached by applying `member` to an object.
template <class T, class M>
struct Field {
  // Only a view, so the characters must outlive the table; the string literals used below last for
  // the whole program.
  std::string_view key;
  M T::*member;
  // Left out of the encoding when empty (an empty text, an absent or empty
  // list).
  bool omitEmpty = false;
};

// Deduces T and M from the member pointer, so an entry need not spell them: field("id", &User::ID)
// gives a Field<User, M> with M the declared type of ID.
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, bool omitEmpty = false) {
  return {key, member, omitEmpty};
}

// Specialised for every record below.
template <class T>
struct Schema;

// True for a type whose Schema is specialised with kFields. The primary template is only declared,
// so for a type such as int the requirement fails and the concept is false, with no compile error.
// The specialisation has to be visible before the concept is first asked about its type.
template <class T>
concept Record = requires {
  Schema<T>::kFields;
};

// A misspelt member name in a table fails to compile, but a misspelt key compiles and changes the
// JSON name. A record member with no entry goes unnoticed by the compiler and by whatever walks
// kFields.
template <>
struct Schema<Tokens> {
  static constexpr const char* kName = "Tokens";
  // A tuple and not an array, because the entries may be of different Field types. Static
  // constexpr members are implicitly inline, so several source files can include this header.
  static constexpr auto kFields = std::make_tuple(field("access_token", &Tokens::AccessToken),
                                                  field("refresh_token", &Tokens::RefreshToken),
                                                  field("expires_in", &Tokens::ExpiresIn));
};

template <>
struct Schema<User> {
  static constexpr const char* kName = "User";
  static constexpr auto kFields = std::make_tuple(
      field("id", &User::ID), field("name", &User::Name), field("email", &User::Email));
};

template <>
struct Schema<DeviceCode> {
  static constexpr const char* kName = "DeviceCode";
  static constexpr auto kFields = std::make_tuple(
      field("device_code", &DeviceCode::DeviceCode), field("user_code", &DeviceCode::UserCode),
      field("verification_uri", &DeviceCode::VerificationURI),
      field("expires_in", &DeviceCode::ExpiresIn), field("interval", &DeviceCode::Interval));
};

// A single entry still makes a tuple, so this record can be walked the same way as the larger
// ones.
template <>
struct Schema<WorkspaceMember> {
  static constexpr const char* kName = "WorkspaceMember";
  static constexpr auto kFields = std::make_tuple(field("role", &WorkspaceMember::Role));
};

template <>
struct Schema<Project> {
  static constexpr const char* kName = "Project";
  static constexpr auto kFields =
      std::make_tuple(field("id", &Project::ID), field("workspace_id", &Project::WorkspaceID),
                      field("name", &Project::Name), field("description", &Project::Description));
};

// Member has the key "workspace_member", so the key cannot be worked out from the member's name.
template <>
struct Schema<Workspace> {
  static constexpr const char* kName = "Workspace";
  static constexpr auto kFields = std::make_tuple(
      field("id", &Workspace::ID), field("name", &Workspace::Name),
      field("team_size", &Workspace::TeamSize), field("projects", &Workspace::Projects),
      field("workspace_member", &Workspace::Member));
};

template <>
struct Schema<Capture> {
  static constexpr const char* kName = "Capture";
  static constexpr auto kFields = std::make_tuple(
      field("id", &Capture::ID), field("name", &Capture::Name),
      field("description", &Capture::Description), field("status", &Capture::Status));
};

template <>
struct Schema<SolutionOption> {
  static constexpr const char* kName = "SolutionOption";
  static constexpr auto kFields = std::make_tuple(field("label", &SolutionOption::Label),
                                                  field("impact", &SolutionOption::Impact));
};

// Has the same two keys as Selection further down, but the tables are independent: a key changed
// here does not change there.
template <>
struct Schema<SolutionSelection> {
  static constexpr const char* kName = "SolutionSelection";
  static constexpr auto kFields = std::make_tuple(field("label", &SolutionSelection::Label),
                                                  field("custom", &SolutionSelection::Custom));
};

template <>
struct Schema<SolutionPath> {
  static constexpr const char* kName = "SolutionPath";
  static constexpr auto kFields = std::make_tuple(
      field("id", &SolutionPath::ID), field("question", &SolutionPath::Question),
      field("context", &SolutionPath::Context), field("impact", &SolutionPath::Impact),
      field("multiple", &SolutionPath::Multiple), field("options", &SolutionPath::Options),
      field("selections", &SolutionPath::Selections));
};

// Naming &Spec::Request needs only the member's type and not Schema<Request>, so this table can
// come before that one.
template <>
struct Schema<Spec> {
  static constexpr const char* kName = "Spec";
  static constexpr auto kFields = std::make_tuple(
      field("id", &Spec::ID), field("request_id", &Spec::RequestID), field("title", &Spec::Title),
      field("content", &Spec::Content), field("locked", &Spec::Locked),
      field("request", &Spec::Request), field("created_at", &Spec::CreatedAt));
};

template <>
struct Schema<Request> {
  static constexpr const char* kName = "Request";
  static constexpr auto kFields = std::make_tuple(
      field("id", &Request::ID), field("name", &Request::Name),
      field("description", &Request::Description), field("analysis", &Request::Analysis),
      field("type", &Request::Type), field("status", &Request::Status),
      field("reach", &Request::Reach), field("impact", &Request::Impact),
      field("goal_alignment", &Request::GoalAlignment), field("effort", &Request::Effort),
      field("score", &Request::Score), field("captures", &Request::Captures),
      field("solution_paths", &Request::SolutionPaths), field("spec", &Request::Spec),
      field("created_at", &Request::CreatedAt));
};

template <>
struct Schema<Source> {
  static constexpr const char* kName = "Source";
  static constexpr auto kFields = std::make_tuple(
      field("id", &Source::ID), field("provider", &Source::Provider), field("type", &Source::Type),
      field("subject", &Source::Subject), field("display_name", &Source::DisplayName),
      field("lookup_status", &Source::LookupStatus),
      field("last_indexed_at", &Source::LastIndexedAt));
};

// The only table that sets omitEmpty. With OriginID and Tags both empty the encoded object has
// just project_id and description, and those two are written even when empty.
template <>
struct Schema<CaptureInput> {
  static constexpr const char* kName = "CaptureInput";
  static constexpr auto kFields = std::make_tuple(field("project_id", &CaptureInput::ProjectID),
                                                  field("description", &CaptureInput::Description),
                                                  field("origin_id", &CaptureInput::OriginID, true),
                                                  field("tags", &CaptureInput::Tags, true));
};

template <>
struct Schema<Selection> {
  static constexpr const char* kName = "Selection";
  static constexpr auto kFields =
      std::make_tuple(field("label", &Selection::Label), field("custom", &Selection::Custom));
};

template <>
struct Schema<Answer> {
  static constexpr const char* kName = "Answer";
  static constexpr auto kFields = std::make_tuple(
      field("solution_path_id", &Answer::SolutionPathID), field("selections", &Answer::Selections));
};

// Puts the answers under one key, so the document's top level is an object.
template <>
struct Schema<AnswersDocument> {
  static constexpr const char* kName = "AnswersDocument";
  static constexpr auto kFields = std::make_tuple(field("answers", &AnswersDocument::Answers));
};

template <>
struct Schema<ErrorBody> {
  static constexpr const char* kName = "ErrorBody";
  static constexpr auto kFields =
      std::make_tuple(field("code", &ErrorBody::Code), field("error", &ErrorBody::Error),
                      field("meta", &ErrorBody::Meta));
};

}  // namespace sorvo::records
