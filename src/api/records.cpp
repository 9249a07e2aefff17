/*
 * Converts API records from and to JSON, the two directions sharing nothing but the record types.
 * A decode call parses the body into a DOM and hands the root to decodeValue, whose overload is
 * chosen by the type of the target. Records go on to decodeObject, which looks each member up in
 * the field table of Desc<T> and calls the decodeValue that fits the field, so nested records and
 * lists recurse. Encoding runs through the write overloads, which emit keys in a fixed order with
 * put. A new field therefore needs a table entry for reading and a put for writing; the compiler
 * does not check that the two agree.
 */
#include "api/records.hpp"

#include <array>
#include <string_view>

#include "json/dom.hpp"
#include "text/quote.hpp"

namespace sorvo::api {
namespace {

using errors::Status;
using simdjson::dom::element;
using simdjson::dom::element_type;

// Where a value sits, for the failure message: a record's field, or the
// whole body (record == nullptr).
struct Where {
  // Points at the record's kName and, below, at the key in its field table, so making a Where for
  // each member copies no text.
  const char* record;
  std::string_view key;
};

// ---- type names for failure messages -------------------------------------

// Specialised below for every record: its name and its field table.
template <class T>
struct Desc;

// Records are named by their description ("of type Request").
template <class X>
struct TypeName {
  static std::string get() { return Desc<X>::kName; }
};
// Scalars have no Desc, so each one that a message may name needs its own specialisation; without
// it mismatch does not compile.
template <>
struct TypeName<std::string> {
  static std::string get() { return "string"; }
};
template <>
struct TypeName<std::int64_t> {
  static std::string get() { return "int64"; }
};
template <>
struct TypeName<double> {
  static std::string get() { return "float64"; }
};
template <>
struct TypeName<bool> {
  static std::string get() { return "bool"; }
};
template <>
struct TypeName<json::Timestamp> {
  static std::string get() { return "timestamp"; }
};
template <>
struct TypeName<json::Object> {
  static std::string get() { return "object"; }
};
// Built from the element's name: List<Request> gives "[]Request".
template <class X>
struct TypeName<List<X>> {
  static std::string get() { return "[]" + TypeName<X>::get(); }
};
// The wrapper does not show in messages: an optional or boxed record is named like the record
// itself.
template <class X>
struct TypeName<std::optional<X>> {
  static std::string get() { return TypeName<X>::get(); }
};
template <class X>
struct TypeName<Box<X>> {
  static std::string get() { return TypeName<X>::get(); }
};

// X cannot be deduced and is named by the caller: it is the type that was wanted. For
// Tokens::ExpiresIn the text ends in "into field Tokens.expires_in of type int64"; for a whole
// body read as List<Workspace> it ends in "into value of type []Workspace".
template <class X>
errors::Error mismatch(element e, const Where& w) {
  std::string text = "json: cannot unmarshal ";
  text += json::kindName(e);
  if (w.record != nullptr) {
    text += " into field ";
    text += w.record;
    text += '.';
    text += w.key;
    text += " of type ";
  } else {
    text += " into value of type ";
  }
  text += TypeName<X>::get();
  return errors::message(std::move(text));
}

// ---- per-record field tables -----------------------------------------------

template <class T>
struct FieldDesc {
  std::string_view key;
  // A plain function pointer, so that fields of different types fit in one array; the type of the
  // field is known only inside the function.
  Status (*decode)(element, T&, const Where&);
};

// Declared ahead because the record overload of decodeValue calls it, while its own body gets back
// to decodeValue through the field tables.
template <class T>
Status decodeObject(simdjson::dom::object obj, T& out);

// ---- decoding one value into a field -----------------------------------------

Status decodeValue(element e, std::string& out, const Where& w) {
  // Null leaves the field as it is rather than clearing it: {"name":"a","name":null} keeps "a".
  // The other scalars and directly held records do the same; optionals, boxes and lists are
  // emptied instead.
  if (e.is_null()) return {};
  std::string_view s;
  if (e.get_string().get(s) != simdjson::SUCCESS) return mismatch<std::string>(e, w);
  // Copies the text, since the view points into memory of the parser, which is gone when
  // decodeBody returns.
  out.assign(s);
  return {};
}

Status decodeValue(element e, std::int64_t& out, const Where& w) {
  if (e.is_null()) return {};
  // 5.0 and 1e3 are doubles and numbers beyond int64 are uint64 in the DOM:
  // both are refused.
  if (e.type() != element_type::INT64) return mismatch<std::int64_t>(e, w);
  // The unchecked read relies on the type test above having settled that the element is an INT64.
  out = e.get_int64().value_unsafe();
  return {};
}

Status decodeValue(element e, double& out, const Where& w) {
  // The DOM has three number types and all are taken here, so 3, 3.0 and 18446744073709551615 all
  // decode. Integers beyond 2^53 may be rounded by the cast.
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return {};
    case element_type::DOUBLE:
      out = e.get_double().value_unsafe();
      return {};
    case element_type::INT64:
      out = static_cast<double>(e.get_int64().value_unsafe());
      return {};
    case element_type::UINT64:
      out = static_cast<double>(e.get_uint64().value_unsafe());
      return {};
    default:
      return mismatch<double>(e, w);
  }
}

Status decodeValue(element e, bool& out, const Where& w) {
  if (e.is_null()) return {};
  // Nothing is converted: 1 and "true" are refused as mismatches.
  if (e.get_bool().get(out) != simdjson::SUCCESS) return mismatch<bool>(e, w);
  return {};
}

Status decodeValue(element e, json::Timestamp& out, const Where& w) {
  if (e.is_null()) return {};
  std::string_view s;
  if (e.get_string().get(s) != simdjson::SUCCESS) return mismatch<json::Timestamp>(e, w);
  auto parsed = json::Timestamp::parse(s);
  // A string that does not parse gets its own message instead of a type mismatch. For a field it
  // ends in " for field Spec.created_at", for example; for a whole body that part is left out.
  if (!parsed) {
    std::string where =
        w.record ? std::string(" for field ") + w.record + "." + std::string(w.key) : std::string();
    return errors::message("json: cannot parse " + text::quote(s) + " as an RFC 3339 timestamp" +
                           where);
  }
  out = *parsed;
  return {};
}

// Not a template, so overload resolution prefers it to the std::optional<T> template below, which
// would need a record description that json::Object does not have.
Status decodeValue(element e, std::optional<json::Object>& out, const Where& w) {
  if (e.is_null()) {
    out.reset();
    return {};
  }
  // Besides giving the message, this test is what lets std::get ask for the Object alternative, as
  // it throws when the variant holds another one.
  if (!e.is_object()) return mismatch<json::Object>(e, w);
  out = std::get<json::Object>(json::toValue(e).data);
  return {};
}

// A record held directly (list elements, the body itself).
template <class T, class = decltype(Desc<T>::kFields)>
Status decodeValue(element e, T& out, const Where& w) {
  // A null list element thus stays a default record: [null] read as List<User> gives one empty
  // User, not an empty list.
  if (e.is_null()) return {};
  simdjson::dom::object obj;
  if (e.get_object().get(obj) != simdjson::SUCCESS) return mismatch<T>(e, w);
  return decodeObject(obj, out);
}

template <class T>
Status decodeValue(element e, std::optional<T>& out, const Where& w) {
  if (e.is_null()) {
    out.reset();
    return {};
  }
  // Only objects pass, so this overload is for records: an optional string would compile here and
  // then refuse every string. The test comes before emplace, so a mismatch leaves the old value in
  // place.
  if (!e.is_object()) return mismatch<T>(e, w);
  // emplace starts from a fresh record, so when a key is repeated the later object replaces the
  // earlier one and is not merged into it.
  return decodeValue(e, out.emplace(), w);
}

template <class T>
Status decodeValue(element e, Box<T>& out, const Where& w) {
  if (e.is_null()) {
    out.reset();
    return {};
  }
  // As for std::optional: objects only, and tested before the box is given a new record.
  if (!e.is_object()) return mismatch<T>(e, w);
  return decodeValue(e, out.emplace(), w);
}

template <class T>
Status decodeValue(element e, List<T>& out, const Where& w) {
  // Null and [] stay apart: null gives a list without a value, [] one that holds zero items.
  if (e.is_null()) {
    out.reset();
    return {};
  }
  simdjson::dom::array array;
  if (e.get_array().get(array) != simdjson::SUCCESS) return mismatch<List<T>>(e, w);
  // Drops the items of an earlier duplicate key, so the lists are not joined.
  auto& items = out.emplace();
  // Only a hint: simdjson caps the reported size of very large arrays at 0xFFFFFF, and the loop
  // below still appends every item.
  items.reserve(array.size());
  for (element item : array) {
    // Items get the list's own Where, so a message names the list's field but the item's type: the
    // body [5] read as List<Workspace> fails with "into value of type Workspace". Items decoded
    // before the failure remain in the list.
    SORVO_TRY(decodeValue(item, items.emplace_back(), w));
  }
  return {};
}

// Finds the field that `key` selects: the exact key first, else one equal
// without regard to letter case.
template <class T>
const FieldDesc<T>* findField(std::string_view key) {
  // A separate pass for exact keys, so that an entry differing only in case cannot win over an
  // exact one further down the table.
  for (const auto& f : Desc<T>::kFields) {
    if (f.key == key) return &f;
  }
  for (const auto& f : Desc<T>::kFields) {
    if (json::equalFold(key, f.key)) return &f;
  }
  // Not an error: decodeObject skips such a member without looking at its value. A pointer
  // returned above refers to a static table and stays valid.
  return nullptr;
}

// Members are applied in document order, so of two keys that select the same
// field (duplicates, or "name" and "NAME") the later one wins.
template <class T>
Status decodeObject(simdjson::dom::object obj, T& out) {
  for (auto member : obj) {
    const FieldDesc<T>* f = findField<T>(member.key);
    if (f == nullptr) continue;
    // The message takes the key from the table, so a member sent as "NAME" is reported as "name".
    // A failure ends the loop, with the members before it already stored in `out`.
    SORVO_TRY(f->decode(member.value, out, Where{Desc<T>::kName, f->key}));
  }
  return {};
}

// The lambda captures nothing, which is what lets it convert to the function pointer in FieldDesc.
// The type of r.member picks the decodeValue overload at compile time, so a field of an
// unsupported type does not build.
#define SORVO_FIELD(T, key, member)                                                  \
  FieldDesc<T> {                                                                     \
    key, [](element e, T& r, const Where& w) { return decodeValue(e, r.member, w); } \
  }

// Having a kFields is what admits a type to the record overload of decodeValue. The array's size
// is deduced here, so adding a field takes just one more line.
template <>
struct Desc<Tokens> {
  static constexpr const char* kName = "Tokens";
  static constexpr std::array kFields = {
      SORVO_FIELD(Tokens, "access_token", AccessToken),
      SORVO_FIELD(Tokens, "refresh_token", RefreshToken),
      SORVO_FIELD(Tokens, "expires_in", ExpiresIn),
  };
};

template <>
struct Desc<User> {
  static constexpr const char* kName = "User";
  static constexpr std::array kFields = {
      SORVO_FIELD(User, "id", ID),
      SORVO_FIELD(User, "name", Name),
      SORVO_FIELD(User, "email", Email),
  };
};

template <>
struct Desc<DeviceCode> {
  static constexpr const char* kName = "DeviceCode";
  static constexpr std::array kFields = {
      SORVO_FIELD(DeviceCode, "device_code", DeviceCode),
      SORVO_FIELD(DeviceCode, "user_code", UserCode),
      SORVO_FIELD(DeviceCode, "verification_uri", VerificationURI),
      SORVO_FIELD(DeviceCode, "expires_in", ExpiresIn),
      SORVO_FIELD(DeviceCode, "interval", Interval),
  };
};

template <>
struct Desc<WorkspaceMember> {
  static constexpr const char* kName = "WorkspaceMember";
  static constexpr std::array kFields = {
      SORVO_FIELD(WorkspaceMember, "role", Role),
  };
};

template <>
struct Desc<Project> {
  static constexpr const char* kName = "Project";
  static constexpr std::array kFields = {
      SORVO_FIELD(Project, "id", ID),
      SORVO_FIELD(Project, "workspace_id", WorkspaceID),
      SORVO_FIELD(Project, "name", Name),
      SORVO_FIELD(Project, "description", Description),
  };
};

// The key need not resemble the member: "workspace_member" fills Member. Findings inside a nested
// project are reported against Project, not Workspace.
template <>
struct Desc<Workspace> {
  static constexpr const char* kName = "Workspace";
  static constexpr std::array kFields = {
      SORVO_FIELD(Workspace, "id", ID),
      SORVO_FIELD(Workspace, "name", Name),
      SORVO_FIELD(Workspace, "team_size", TeamSize),
      SORVO_FIELD(Workspace, "projects", Projects),
      SORVO_FIELD(Workspace, "workspace_member", Member),
  };
};

template <>
struct Desc<Capture> {
  static constexpr const char* kName = "Capture";
  static constexpr std::array kFields = {
      SORVO_FIELD(Capture, "id", ID),
      SORVO_FIELD(Capture, "name", Name),
      SORVO_FIELD(Capture, "description", Description),
      SORVO_FIELD(Capture, "status", Status),
  };
};

template <>
struct Desc<SolutionOption> {
  static constexpr const char* kName = "SolutionOption";
  static constexpr std::array kFields = {
      SORVO_FIELD(SolutionOption, "label", Label),
      SORVO_FIELD(SolutionOption, "impact", Impact),
  };
};

// Has the same keys as Selection below but is described separately, so that messages name the
// right record.
template <>
struct Desc<SolutionSelection> {
  static constexpr const char* kName = "SolutionSelection";
  static constexpr std::array kFields = {
      SORVO_FIELD(SolutionSelection, "label", Label),
      SORVO_FIELD(SolutionSelection, "custom", Custom),
  };
};

template <>
struct Desc<SolutionPath> {
  static constexpr const char* kName = "SolutionPath";
  static constexpr std::array kFields = {
      SORVO_FIELD(SolutionPath, "id", ID),
      SORVO_FIELD(SolutionPath, "question", Question),
      SORVO_FIELD(SolutionPath, "context", Context),
      SORVO_FIELD(SolutionPath, "impact", Impact),
      SORVO_FIELD(SolutionPath, "multiple", Multiple),
      SORVO_FIELD(SolutionPath, "options", Options),
      SORVO_FIELD(SolutionPath, "selections", Selections),
  };
};

// The table is only declared here, so its size is spelled out and must match the definition below.
// Too many entries do not compile; too few would leave trailing ones with a null decode pointer.
template <>
struct Desc<Spec> {
  static constexpr const char* kName = "Spec";
  static const std::array<FieldDesc<Spec>, 7> kFields;
};

// As with Spec, the 15 has to change together with the definition whenever a field is added or
// removed.
template <>
struct Desc<Request> {
  static constexpr const char* kName = "Request";
  static const std::array<FieldDesc<Request>, 15> kFields;
};

// Spec and Request hold each other, so their tables are defined once both
// descriptions are declared.
const std::array<FieldDesc<Spec>, 7> Desc<Spec>::kFields = {
    SORVO_FIELD(Spec, "id", ID),
    SORVO_FIELD(Spec, "request_id", RequestID),
    SORVO_FIELD(Spec, "title", Title),
    SORVO_FIELD(Spec, "content", Content),
    SORVO_FIELD(Spec, "locked", Locked),
    SORVO_FIELD(Spec, "request", Request),
    SORVO_FIELD(Spec, "created_at", CreatedAt),
};

// "spec" leads back to the Spec table and its "request" to this one, so recursion follows the
// nesting of the document, which the parser's depth limit bounds.
const std::array<FieldDesc<Request>, 15> Desc<Request>::kFields = {
    SORVO_FIELD(Request, "id", ID),
    SORVO_FIELD(Request, "name", Name),
    SORVO_FIELD(Request, "description", Description),
    SORVO_FIELD(Request, "analysis", Analysis),
    SORVO_FIELD(Request, "type", Type),
    SORVO_FIELD(Request, "status", Status),
    SORVO_FIELD(Request, "reach", Reach),
    SORVO_FIELD(Request, "impact", Impact),
    SORVO_FIELD(Request, "goal_alignment", GoalAlignment),
    SORVO_FIELD(Request, "effort", Effort),
    SORVO_FIELD(Request, "score", Score),
    SORVO_FIELD(Request, "captures", Captures),
    SORVO_FIELD(Request, "solution_paths", SolutionPaths),
    SORVO_FIELD(Request, "spec", Spec),
    SORVO_FIELD(Request, "created_at", CreatedAt),
};

template <>
struct Desc<Source> {
  static constexpr const char* kName = "Source";
  static constexpr std::array kFields = {
      SORVO_FIELD(Source, "id", ID),
      SORVO_FIELD(Source, "provider", Provider),
      SORVO_FIELD(Source, "type", Type),
      SORVO_FIELD(Source, "subject", Subject),
      SORVO_FIELD(Source, "display_name", DisplayName),
      SORVO_FIELD(Source, "lookup_status", LookupStatus),
      SORVO_FIELD(Source, "last_indexed_at", LastIndexedAt),
  };
};

// Keys that are missing leave their fields at the default, which fits write, where an empty
// origin_id or tags is left out.
template <>
struct Desc<CaptureInput> {
  static constexpr const char* kName = "CaptureInput";
  static constexpr std::array kFields = {
      SORVO_FIELD(CaptureInput, "project_id", ProjectID),
      SORVO_FIELD(CaptureInput, "description", Description),
      SORVO_FIELD(CaptureInput, "origin_id", OriginID),
      SORVO_FIELD(CaptureInput, "tags", Tags),
  };
};

template <>
struct Desc<Selection> {
  static constexpr const char* kName = "Selection";
  static constexpr std::array kFields = {
      SORVO_FIELD(Selection, "label", Label),
      SORVO_FIELD(Selection, "custom", Custom),
  };
};

template <>
struct Desc<Answer> {
  static constexpr const char* kName = "Answer";
  static constexpr std::array kFields = {
      SORVO_FIELD(Answer, "solution_path_id", SolutionPathID),
      SORVO_FIELD(Answer, "selections", Selections),
  };
};

// Reads the object form only. A bare array of answers is refused here as a mismatch and goes
// through the List<Answer> entry point instead.
template <>
struct Desc<AnswersDocument> {
  static constexpr const char* kName = "AnswersDocument";
  static constexpr std::array kFields = {
      SORVO_FIELD(AnswersDocument, "answers", Answers),
  };
};

template <>
struct Desc<ErrorBody> {
  static constexpr const char* kName = "ErrorBody";
  static constexpr std::array kFields = {
      SORVO_FIELD(ErrorBody, "code", Code),
      SORVO_FIELD(ErrorBody, "error", Error),
      SORVO_FIELD(ErrorBody, "meta", Meta),
  };
};

#undef SORVO_FIELD

// ---- whole bodies ------------------------------------------------------------

template <class T>
Status decodeBody(const std::string& body, T& out) {
  // Needed because missing keys and nulls leave fields untouched: a reused `out` would otherwise
  // keep old values. A body of just null succeeds and gives the default value.
  out = T{};
  // Owns the DOM that root and all string views refer to, so it must live until decodeValue has
  // returned.
  simdjson::dom::parser parser;
  element root;
  SORVO_TRY(json::parseDom(parser, body, root));
  return decodeValue(root, out, Where{nullptr, {}});
}

}  // namespace

// ---- decoding entry points ---------------------------------------------------

#define SORVO_DECODE(T) \
  Status decode(const std::string& body, T& out) { return decodeBody(body, out); }

// Each line defines an ordinary function over the file-local template, so a new body type needs
// its own line. The List forms are for bodies that are an array at the top.
SORVO_DECODE(Tokens)
SORVO_DECODE(User)
SORVO_DECODE(DeviceCode)
SORVO_DECODE(Workspace)
SORVO_DECODE(WorkspaceMember)
SORVO_DECODE(Project)
SORVO_DECODE(Spec)
SORVO_DECODE(Request)
SORVO_DECODE(Capture)
SORVO_DECODE(SolutionPath)
SORVO_DECODE(SolutionOption)
SORVO_DECODE(SolutionSelection)
SORVO_DECODE(Source)
SORVO_DECODE(CaptureInput)
SORVO_DECODE(Answer)
SORVO_DECODE(Selection)
SORVO_DECODE(AnswersDocument)
SORVO_DECODE(ErrorBody)
SORVO_DECODE(List<Workspace>)
SORVO_DECODE(List<Project>)
SORVO_DECODE(List<Spec>)
SORVO_DECODE(List<Request>)
SORVO_DECODE(List<Source>)
SORVO_DECODE(List<Answer>)

#undef SORVO_DECODE

// ---- encoding ------------------------------------------------------------------

namespace {

// Pass a std::string, not a literal: a const char* would pick the bool overload, because pointer
// to bool is a built-in conversion and std::string is not. A plain int is ambiguous between the
// number and bool overloads.
void put(json::Writer& w, std::string_view key, const std::string& v) {
  w.key(key);
  w.string(v);
}
void put(json::Writer& w, std::string_view key, std::int64_t v) {
  w.key(key);
  w.int64(v);
}
void put(json::Writer& w, std::string_view key, double v) {
  w.key(key);
  w.float64(v);
}
void put(json::Writer& w, std::string_view key, bool v) {
  w.key(key);
  w.boolean(v);
}
void put(json::Writer& w, std::string_view key, const json::Timestamp& v) {
  w.key(key);
  w.timestamp(v);
}
// Unlike the two overloads below, this one does not test for a missing value: what a list without
// one becomes is left to the list's write.
template <class T>
void put(json::Writer& w, std::string_view key, const List<T>& v) {
  w.key(key);
  write(w, v);
}
// An absent value is written as an explicit null, so the key is still there; reading that null
// back empties the optional again.
template <class T>
void put(json::Writer& w, std::string_view key, const std::optional<T>& v) {
  w.key(key);
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void put(json::Writer& w, std::string_view key, const Box<T>& v) {
  w.key(key);
  if (v) {
    write(w, *v);
  } else {
    w.null();
  }
}

}  // namespace

// Members come out in the order of the put calls, whatever the order in the field table. Empty
// strings and zeros are written too; leaving a key out takes an explicit test, as in CaptureInput.
void write(json::Writer& w, const Tokens& r) {
  w.beginObject();
  put(w, "access_token", r.AccessToken);
  put(w, "refresh_token", r.RefreshToken);
  put(w, "expires_in", r.ExpiresIn);
  w.endObject();
}

void write(json::Writer& w, const User& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "name", r.Name);
  put(w, "email", r.Email);
  w.endObject();
}

void write(json::Writer& w, const DeviceCode& r) {
  w.beginObject();
  put(w, "device_code", r.DeviceCode);
  put(w, "user_code", r.UserCode);
  put(w, "verification_uri", r.VerificationURI);
  put(w, "expires_in", r.ExpiresIn);
  put(w, "interval", r.Interval);
  w.endObject();
}

void write(json::Writer& w, const Workspace& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "name", r.Name);
  put(w, "team_size", r.TeamSize);
  put(w, "projects", r.Projects);
  put(w, "workspace_member", r.Member);
  w.endObject();
}

void write(json::Writer& w, const WorkspaceMember& r) {
  w.beginObject();
  put(w, "role", r.Role);
  w.endObject();
}

void write(json::Writer& w, const Project& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "workspace_id", r.WorkspaceID);
  put(w, "name", r.Name);
  put(w, "description", r.Description);
  w.endObject();
}

// A request held by the spec is written in full, including a spec of its own, so the output nests
// as deep as the records do.
void write(json::Writer& w, const Spec& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "request_id", r.RequestID);
  put(w, "title", r.Title);
  put(w, "content", r.Content);
  put(w, "locked", r.Locked);
  put(w, "request", r.Request);
  put(w, "created_at", r.CreatedAt);
  w.endObject();
}

void write(json::Writer& w, const Request& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "name", r.Name);
  put(w, "description", r.Description);
  put(w, "analysis", r.Analysis);
  put(w, "type", r.Type);
  put(w, "status", r.Status);
  put(w, "reach", r.Reach);
  put(w, "impact", r.Impact);
  put(w, "goal_alignment", r.GoalAlignment);
  put(w, "effort", r.Effort);
  put(w, "score", r.Score);
  put(w, "captures", r.Captures);
  put(w, "solution_paths", r.SolutionPaths);
  put(w, "spec", r.Spec);
  put(w, "created_at", r.CreatedAt);
  w.endObject();
}

void write(json::Writer& w, const Capture& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "name", r.Name);
  put(w, "description", r.Description);
  put(w, "status", r.Status);
  w.endObject();
}

void write(json::Writer& w, const SolutionPath& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "question", r.Question);
  put(w, "context", r.Context);
  put(w, "impact", r.Impact);
  put(w, "multiple", r.Multiple);
  put(w, "options", r.Options);
  put(w, "selections", r.Selections);
  w.endObject();
}

void write(json::Writer& w, const SolutionOption& r) {
  w.beginObject();
  put(w, "label", r.Label);
  put(w, "impact", r.Impact);
  w.endObject();
}

void write(json::Writer& w, const SolutionSelection& r) {
  w.beginObject();
  put(w, "label", r.Label);
  put(w, "custom", r.Custom);
  w.endObject();
}

void write(json::Writer& w, const Source& r) {
  w.beginObject();
  put(w, "id", r.ID);
  put(w, "provider", r.Provider);
  put(w, "type", r.Type);
  put(w, "subject", r.Subject);
  put(w, "display_name", r.DisplayName);
  put(w, "lookup_status", r.LookupStatus);
  put(w, "last_indexed_at", r.LastIndexedAt);
  w.endObject();
}

void write(json::Writer& w, const CaptureInput& r) {
  w.beginObject();
  put(w, "project_id", r.ProjectID);
  put(w, "description", r.Description);
  // Omitted when empty, so the reader sees no origin at all instead of an empty one.
  if (!r.OriginID.empty()) put(w, "origin_id", r.OriginID);
  // Both a list without a value and one with zero items drop the key. An empty list therefore
  // comes back from decode as a list without a value.
  if (r.Tags && !r.Tags->empty()) put(w, "tags", r.Tags);
  w.endObject();
}

void write(json::Writer& w, const Answer& r) {
  w.beginObject();
  put(w, "solution_path_id", r.SolutionPathID);
  put(w, "selections", r.Selections);
  w.endObject();
}

// Gives the same shape as SolutionSelection; both keys are written whatever they hold.
void write(json::Writer& w, const Selection& r) {
  w.beginObject();
  put(w, "label", r.Label);
  put(w, "custom", r.Custom);
  w.endObject();
}

void write(json::Writer& w, const AnswersDocument& r) {
  w.beginObject();
  put(w, "answers", r.Answers);
  w.endObject();
}

void write(json::Writer& w, const ErrorBody& r) {
  w.beginObject();
  put(w, "code", r.Code);
  put(w, "error", r.Error);
  // The metadata is a free-form object and not a record with its own write, so it goes to the
  // writer as a value. Null stands for absent, as in put.
  w.key("meta");
  if (r.Meta) {
    w.value(*r.Meta);
  } else {
    w.null();
  }
  w.endObject();
}

}  // namespace sorvo::api
