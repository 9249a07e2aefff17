#include "records/decode.hpp"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "json/limits.hpp"
#include "json/parse_error.hpp"
#include "records/array_framer.hpp"
#include "records/element.hpp"
#include "records/schema.hpp"
#include "records/text_scan.hpp"
#include "text/fold.hpp"
#include "text/quote.hpp"

namespace sorvo::records {
namespace {

namespace ondemand = simdjson::ondemand;
using errors::Status;
using ondemand::json_type;

// Where a value sits, for failure messages: a record's field, or the whole
// document (record == nullptr).
struct Where {
  const char* record;
  std::string_view key;
};

errors::Error syntaxError(simdjson::error_code code) {
  return errors::message(std::string("json: ") + json::describeParseError(code));
}

errors::Error syntaxError(const char* reason) {
  return errors::message(std::string("json: ") + reason);
}

// ---- type names for failure messages ---------------------------------------

template <class X>
struct TypeName {
  static std::string get() { return Schema<X>::kName; }
};
template <>
struct TypeName<TextView> {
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
template <class X>
struct TypeName<List<X>> {
  static std::string get() { return "[]" + TypeName<X>::get(); }
};
template <class X>
struct TypeName<std::optional<X>> {
  static std::string get() { return TypeName<X>::get(); }
};
template <class X>
struct TypeName<Box<X>> {
  static std::string get() { return TypeName<X>::get(); }
};

const char* kindName(json_type t) {
  switch (t) {
    case json_type::array:
      return "array";
    case json_type::object:
      return "object";
    case json_type::number:
      return "number";
    case json_type::string:
      return "string";
    case json_type::boolean:
      return "bool";
    case json_type::null:
      return "null";
  }
  return "value";
}

template <class X>
errors::Error mismatch(json_type t, const Where& w) {
  std::string text = "json: cannot unmarshal ";
  text += kindName(t);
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

// ---- the decoder -------------------------------------------------------------

// What a decoder keeps of what it reads. Whatever it keeps, it fails where
// the others fail: a decoder that keeps nothing checks every value exactly
// as one that keeps it reads it.
enum class Keep {
  All,          // a whole body decoded into records
  AllButLists,  // one element of a long list: the lists inside are checked
  Nothing,      // a body validated, an element checked
};

constexpr std::uint64_t kAllFields = ~std::uint64_t{0};

template <Keep kKeep>
class Decoder {
 public:
  // `depth` is the nesting level of what holds the value read (1 for an
  // element read on its own, the list being the first level).
  Decoder(json::Arena& texts, std::size_t depth) : m_texts(texts), m_depth(depth) {}

  Status read(ondemand::value& v, TextView& out, const Where& w);
  Status read(ondemand::value& v, std::int64_t& out, const Where& w);
  Status read(ondemand::value& v, double& out, const Where& w);
  Status read(ondemand::value& v, bool& out, const Where& w);
  Status read(ondemand::value& v, json::Timestamp& out, const Where& w);
  Status read(ondemand::value& v, std::optional<json::Object>& out, const Where& w);
  // `fields`: the fields filled (bit i for field i); the others are checked
  // as a decoder that keeps nothing checks them, and left empty.
  template <Record T>
  Status read(ondemand::value& v, T& out, const Where& w, std::uint64_t fields = kAllFields);
  template <Record T>
  Status read(ondemand::value& v, std::optional<T>& out, const Where& w);
  template <Record T>
  Status read(ondemand::value& v, Box<T>& out, const Where& w);
  template <class T>
  Status read(ondemand::value& v, List<T>& out, const Where& w);

  // Whether `v` holds a value of the `wanted` kind for a field of type X:
  // true to read it; false for null (the literal checked, nothing to read);
  // the mismatch failure for any other kind, once the value is known to be
  // well-formed.
  template <class X>
  errors::Result<bool> expect(ondemand::value& v, json_type wanted, const Where& w);
  // An optional record (std::optional or Box): absent for null.
  template <Record T, class Holder>
  Status readOptional(ondemand::value& v, Holder& out, const Where& w);
  // Reads the fields of an object into a record; `fields` as for read().
  template <Record T>
  Status readFields(ondemand::object obj, T& out, std::uint64_t fields = kAllFields);
  // Checks that a value no field takes is well-formed, keeping nothing.
  Status skip(ondemand::value& v);

 private:
  // One level of nesting, for as long as an array or object is read: the
  // readers call themselves once per level, so the depth is bounded here
  // before the input can choose it. Fails past json::kMaxDepth.
  class Level {
   public:
    explicit Level(Decoder& r) : m_reader(r) { ++m_reader.m_depth; }
    ~Level() { --m_reader.m_depth; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    Status check() const {
      if (m_reader.m_depth > json::kMaxDepth) return syntaxError("exceeded max depth");
      return {};
    }

   private:
    Decoder& m_reader;
  };

  // The text of a string token, its escapes undone.
  Status stringValue(std::string_view token, TextView& out);
  Status generic(ondemand::value& v, json::Value& out);
  // The one walk over the elements of an array and the members of an
  // object, one level deeper, that generic() and skip() share: `visit`
  // gets each element, or each member's key (escapes undone) and value.
  template <class Visit>
  Status eachElement(ondemand::value& v, Visit visit);
  template <class Visit>
  Status eachMember(ondemand::value& v, Visit visit);

  // Texts whose escapes had to be undone (a checker's: a timestamp's).
  json::Arena& m_texts;
  // Arrays and objects open around the value being read.
  std::size_t m_depth;
};

// The decoder that keeps nothing, for what a keeping one only checks.
using Checker = Decoder<Keep::Nothing>;

errors::Result<json_type> typeOf(ondemand::value& v) {
  json_type t;
  if (auto e = v.type().get(t)) return syntaxError(e);
  return t;
}

// The token of a scalar without the white space that may follow it.
std::string_view tokenOf(ondemand::value& v) {
  std::string_view t = v.raw_json_token();
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\n' || t.back() == '\r' || t.back() == '\t')) {
    t.remove_suffix(1);
  }
  return t;
}

// The contents of a member's key between its quotes, escapes undone (into
// `scratch` when it has any).
Status keyView(ondemand::field& member, std::string_view& key, std::string& scratch) {
  const char* raw = member.key().raw();
  std::size_t n = 0;
  bool escaped = false;
  // The closing quote exists: the parser found it before handing out the key.
  while (raw[n] != '"') {
    if (raw[n] == '\\') {
      escaped = true;
      ++n;
    }
    ++n;
  }
  const std::string_view inner(raw, n);
  // The parser has refused control characters and bytes that are not UTF-8.
  if (!escaped) {
    key = inner;
    return {};
  }
  scratch.resize(inner.size());
  const std::size_t len = unescape(inner, 0, scratch.data());
  if (len == kInvalidText) return syntaxError("invalid string literal");
  scratch.resize(len);
  key = scratch;
  return {};
}

// Moves the parser past a string value that was read from its token. Left
// in place, the parser would skip it by itself, and take a string followed
// by a colon for a key: {"a":"b":"c"} would read as well-formed.
Status consumeString(ondemand::value& v) {
  ondemand::raw_json_string raw;
  if (auto e = v.get_raw_json_string().get(raw)) return syntaxError(e);
  return {};
}

Status literal(ondemand::value& v, std::string_view want) {
  if (tokenOf(v) != want) return syntaxError("invalid literal");
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::stringValue(std::string_view token, TextView& out) {
  if (token.size() < 2 || token.back() != '"') return syntaxError("invalid string literal");
  const std::string_view inner = token.substr(1, token.size() - 2);
  const std::size_t special = findEscape(inner);
  if (special == std::string_view::npos) {
    out = inner;
    return {};
  }
  // Unescaping never makes a text longer.
  char* dest = m_texts.allocate(inner.size());
  if (dest == nullptr) return errors::fromErrno(ENOMEM, "decode text");
  const std::size_t n = unescape(inner, special, dest);
  if (n == kInvalidText) return syntaxError("invalid string literal");
  m_texts.shrinkLast(dest, inner.size(), n);
  out = TextView(dest, n);
  return {};
}

template <Keep kKeep>
template <class X>
errors::Result<bool> Decoder<kKeep>::expect(ondemand::value& v, json_type wanted, const Where& w) {
  SORVO_TRY_ASSIGN(const json_type t, typeOf(v));
  if (t == json_type::null) {
    SORVO_TRY(literal(v, "null"));
    return false;
  }
  if (t != wanted) {
    SORVO_TRY(skip(v));
    return mismatch<X>(t, w);
  }
  return true;
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, TextView& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<TextView>(v, json_type::string, w));
  if (!present) return {};
  if constexpr (kKeep == Keep::Nothing) {
    // Nothing read is kept: checking the text spares copying its escapes.
    const std::string_view token = tokenOf(v);
    if (token.size() < 2 || token.back() != '"' ||
        !validEscapes(token.substr(1, token.size() - 2))) {
      return syntaxError("invalid string literal");
    }
    return consumeString(v);
  }
  SORVO_TRY(stringValue(tokenOf(v), out));
  return consumeString(v);
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, std::int64_t& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<std::int64_t>(v, json_type::number, w));
  if (!present) return {};
  const std::string_view token = tokenOf(v);
  const NumberForm form = numberForm(token);
  if (form == NumberForm::Invalid) return syntaxError("invalid number literal");
  // 5.0 and 1e3 are numbers, but not integers.
  if (form != NumberForm::Integer) return mismatch<std::int64_t>(json_type::number, w);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size())
    return mismatch<std::int64_t>(json_type::number, w);
  out = value;
  return {};
}

// True when a valid number literal is certainly within a double's range: no
// exponent and fewer digits than the largest double has.
bool surelyInRange(std::string_view token) {
  if (token.size() >= 300) return false;
  for (const char c : token) {
    if (c == 'e' || c == 'E') return false;
  }
  return true;
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, double& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<double>(v, json_type::number, w));
  if (!present) return {};
  const std::string_view token = tokenOf(v);
  if (numberForm(token) == NumberForm::Invalid) return syntaxError("invalid number literal");
  // A value nobody reads needs no conversion, only the range check.
  if constexpr (kKeep == Keep::Nothing) {
    if (surelyInRange(token)) return {};
  }
  // A number too large for a double cannot land here; one too small reads as
  // the nearest double, zero included.
  const auto parsed = parseDouble(token);
  if (!parsed) return mismatch<double>(json_type::number, w);
  out = *parsed;
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, bool& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<bool>(v, json_type::boolean, w));
  if (!present) return {};
  const std::string_view token = tokenOf(v);
  if (token == "true") {
    out = true;
  } else if (token == "false") {
    out = false;
  } else {
    return syntaxError("invalid literal");
  }
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, json::Timestamp& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<json::Timestamp>(v, json_type::string, w));
  if (!present) return {};
  TextView text;
  SORVO_TRY(stringValue(tokenOf(v), text));
  SORVO_TRY(consumeString(v));
  auto parsed = json::Timestamp::parse(text);
  if (!parsed) {
    std::string where =
        w.record ? std::string(" for field ") + w.record + "." + std::string(w.key) : std::string();
    return errors::message("json: cannot parse " + text::quote(text) + " as an RFC 3339 timestamp" +
                           where);
  }
  out = *parsed;
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::generic(ondemand::value& v, json::Value& out) {
  SORVO_TRY_ASSIGN(const json_type t, typeOf(v));
  switch (t) {
    case json_type::null:
      out = nullptr;
      return literal(v, "null");
    case json_type::boolean: {
      bool b = false;
      SORVO_TRY(read(v, b, Where{nullptr, {}}));
      out = b;
      return {};
    }
    case json_type::number: {
      const std::string_view token = tokenOf(v);
      const NumberForm form = numberForm(token);
      if (form == NumberForm::Invalid) return syntaxError("invalid number literal");
      std::int64_t i = 0;
      if (form == NumberForm::Integer) {
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), i);
        if (ec == std::errc() && end == token.data() + token.size()) {
          out = i;
          return {};
        }
      }
      const auto d = parseDouble(token);
      if (!d) return errors::message("json: number " + std::string(token) + " is out of range");
      out = *d;
      return {};
    }
    case json_type::string: {
      TextView text;
      SORVO_TRY(stringValue(tokenOf(v), text));
      out = std::string(text);
      return consumeString(v);
    }
    case json_type::array: {
      json::Array items;
      SORVO_TRY(eachElement(
          v, [&](ondemand::value& element) { return generic(element, items.emplace_back()); }));
      out = std::move(items);
      return {};
    }
    case json_type::object: {
      json::Object members;
      SORVO_TRY(eachMember(v, [&](std::string_view key, ondemand::value& member) -> Status {
        json::Value value;
        SORVO_TRY(generic(member, value));
        // Of duplicate keys the last one wins.
        members.insert_or_assign(std::string(key), std::move(value));
        return {};
      }));
      out = std::move(members);
      return {};
    }
  }
  return syntaxError("invalid syntax");
}

template <Keep kKeep>
template <class Visit>
Status Decoder<kKeep>::eachElement(ondemand::value& v, Visit visit) {
  const Level level(*this);
  SORVO_TRY(level.check());
  ondemand::array arr;
  if (auto e = v.get_array().get(arr)) return syntaxError(e);
  for (auto item : arr) {
    ondemand::value element;
    if (auto e = std::move(item).get(element)) return syntaxError(e);
    SORVO_TRY(visit(element));
  }
  return {};
}

template <Keep kKeep>
template <class Visit>
Status Decoder<kKeep>::eachMember(ondemand::value& v, Visit visit) {
  const Level level(*this);
  SORVO_TRY(level.check());
  ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return syntaxError(e);
  std::string scratch;
  for (auto f : obj) {
    ondemand::field member;
    if (auto e = std::move(f).get(member)) return syntaxError(e);
    std::string_view key;
    SORVO_TRY(keyView(member, key, scratch));
    SORVO_TRY(visit(key, member.value()));
  }
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::read(ondemand::value& v, std::optional<json::Object>& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<json::Object>(v, json_type::object, w));
  if (!present) {
    out.reset();
    return {};
  }
  json::Value value;
  SORVO_TRY(generic(v, value));
  out = std::get<json::Object>(std::move(value.data));
  return {};
}

template <Keep kKeep>
template <Record T>
Status Decoder<kKeep>::read(ondemand::value& v, T& out, const Where& w, std::uint64_t fields) {
  SORVO_TRY_ASSIGN(const bool present, expect<T>(v, json_type::object, w));
  if (!present) return {};
  const Level level(*this);
  SORVO_TRY(level.check());
  ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return syntaxError(e);
  return readFields(obj, out, fields);
}

template <Keep kKeep>
template <Record T>
Status Decoder<kKeep>::read(ondemand::value& v, std::optional<T>& out, const Where& w) {
  return readOptional<T>(v, out, w);
}

template <Keep kKeep>
template <Record T>
Status Decoder<kKeep>::read(ondemand::value& v, Box<T>& out, const Where& w) {
  return readOptional<T>(v, out, w);
}

template <Keep kKeep>
template <Record T, class Holder>
Status Decoder<kKeep>::readOptional(ondemand::value& v, Holder& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<T>(v, json_type::object, w));
  if (!present) {
    out.reset();
    return {};
  }
  const Level level(*this);
  SORVO_TRY(level.check());
  ondemand::object obj;
  if (auto e = v.get_object().get(obj)) return syntaxError(e);
  return readFields(obj, out.emplace());
}

template <Keep kKeep>
template <class T>
Status Decoder<kKeep>::read(ondemand::value& v, List<T>& out, const Where& w) {
  SORVO_TRY_ASSIGN(const bool present, expect<List<T>>(v, json_type::array, w));
  if (!present) {
    out.reset();
    return {};
  }
  const Level level(*this);
  SORVO_TRY(level.check());
  ondemand::array arr;
  if (auto e = v.get_array().get(arr)) return syntaxError(e);
  auto& items = out.emplace();
  if constexpr (kKeep == Keep::All) {
    // Sized once, so a list is never copied while it fills.
    std::size_t count = 0;
    if (arr.count_elements().get(count) == simdjson::SUCCESS) items.reserve(count);
    for (auto item : arr) {
      ondemand::value element;
      if (auto e = std::move(item).get(element)) return syntaxError(e);
      SORVO_TRY(read(element, items.emplace_back(), w));
    }
  } else {
    // Checked element by element, each into the same scratch record.
    Checker checker(m_texts, m_depth);
    T scratch{};
    for (auto item : arr) {
      ondemand::value element;
      if (auto e = std::move(item).get(element)) return syntaxError(e);
      scratch = T{};
      SORVO_TRY(checker.read(element, scratch, w));
    }
  }
  return {};
}

// ---- fields by key -------------------------------------------------------------

template <class T, std::size_t... I>
constexpr auto fieldKeys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Schema<T>::kFields).key...};
}

template <class T>
constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(Schema<T>::kFields)>;

template <class T>
constexpr auto kKeys = fieldKeys<T>(std::make_index_sequence<kFieldCount<T>>());

template <class D, class T>
using FieldReader = Status (*)(D&, ondemand::value&, T&);

template <class D, class T, std::size_t... I>
constexpr auto fieldReaders(std::index_sequence<I...>) {
  return std::array<FieldReader<D, T>, sizeof...(I)>{
      +[](D& r, ondemand::value& v, T& out) -> Status {
        constexpr auto& f = std::get<I>(Schema<T>::kFields);
        return r.read(v, out.*(f.member), Where{Schema<T>::kName, f.key});
      }...};
}

template <class T>
using FieldReset = void (*)(T&);

template <class T, std::size_t... I>
constexpr auto fieldResets(std::index_sequence<I...>) {
  return std::array<FieldReset<T>, sizeof...(I)>{+[](T& out) {
    constexpr auto& f = std::get<I>(Schema<T>::kFields);
    out.*(f.member) = {};
  }...};
}

// The field that `key` selects: the exact key first, else one equal without
// regard to letter case; -1 for none. `guess` is tried first: the service
// sends the fields in one order, so it is mostly the one after the last.
template <class T>
int findField(std::string_view key, std::size_t guess) {
  if (guess < kKeys<T>.size() && kKeys<T>[guess] == key) return static_cast<int>(guess);
  for (std::size_t i = 0; i < kKeys<T>.size(); ++i) {
    if (kKeys<T>[i] == key) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < kKeys<T>.size(); ++i) {
    if (text::equalFold(key, kKeys<T>[i])) return static_cast<int>(i);
  }
  return -1;
}

template <Keep kKeep>
template <Record T>
Status Decoder<kKeep>::readFields(ondemand::object obj, T& out, std::uint64_t fields) {
  static constexpr auto kReaders =
      fieldReaders<Decoder, T>(std::make_index_sequence<kFieldCount<T>>());
  static_assert(kFieldCount<T> <= 64, "a field mask holds 64 fields");
  std::string scratch;
  std::size_t guess = 0;
  for (auto f : obj) {
    ondemand::field member;
    if (auto e = std::move(f).get(member)) return syntaxError(e);
    std::string_view key;
    SORVO_TRY(keyView(member, key, scratch));
    const int index = findField<T>(key, guess);
    // Members apply in document order, so of two keys that select one field
    // the later wins.
    if (index < 0) {
      SORVO_TRY(skip(member.value()));
    } else {
      guess = static_cast<std::size_t>(index) + 1;
      if ((fields >> index) & 1) {
        SORVO_TRY(kReaders[static_cast<std::size_t>(index)](*this, member.value(), out));
      } else {
        // Checked exactly as when filled, then left empty.
        static constexpr auto kCheckers =
            fieldReaders<Checker, T>(std::make_index_sequence<kFieldCount<T>>());
        static constexpr auto kResets = fieldResets<T>(std::make_index_sequence<kFieldCount<T>>());
        Checker checker(m_texts, m_depth);
        const Status st = kCheckers[static_cast<std::size_t>(index)](checker, member.value(), out);
        kResets[static_cast<std::size_t>(index)](out);
        SORVO_TRY(st);
      }
    }
  }
  return {};
}

template <Keep kKeep>
Status Decoder<kKeep>::skip(ondemand::value& v) {
  SORVO_TRY_ASSIGN(const json_type t, typeOf(v));
  switch (t) {
    case json_type::null:
      return literal(v, "null");
    case json_type::boolean: {
      const std::string_view token = tokenOf(v);
      if (token != "true" && token != "false") return syntaxError("invalid literal");
      return {};
    }
    case json_type::number:
      if (numberForm(tokenOf(v)) == NumberForm::Invalid) {
        return syntaxError("invalid number literal");
      }
      return {};
    case json_type::string: {
      const std::string_view token = tokenOf(v);
      if (token.size() < 2 || token.back() != '"' ||
          !validEscapes(token.substr(1, token.size() - 2))) {
        return syntaxError("invalid string literal");
      }
      return consumeString(v);
    }
    case json_type::array:
      return eachElement(v, [&](ondemand::value& element) { return skip(element); });
    case json_type::object:
      return eachMember(v, [&](std::string_view, ondemand::value& member) { return skip(member); });
  }
  return syntaxError("invalid syntax");
}

// ---- whole documents -------------------------------------------------------------

bool onlyWhiteSpace(std::string_view s) {
  for (const char c : s) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

// One parser per thread: its buffers stay warm from one document to the
// next. Its depth limit lies beyond ours, which the reader enforces before
// the parser would reach its own.
ondemand::parser& sharedParser() {
  thread_local ondemand::parser parser;
  return parser;
}

template <class X>
struct IsList : std::false_type {};
template <class X>
struct IsList<List<X>> : std::true_type {
  using Element = X;
};

// Reads `bytes` (a part of `doc`, followed by at least kPadding readable
// bytes) as one whole JSON document, nested `depth` levels deep in what
// holds it (0 for a body, 1 for a list's element).
template <Keep kKeep, class T>
Status readWhole(json::Arena& texts, std::string_view bytes, T& out, std::size_t depth,
                 std::uint64_t fields = kAllFields) {
  if (onlyWhiteSpace(bytes)) return syntaxError("unexpected end of JSON input");
  ondemand::parser& parser = sharedParser();
  if (parser.max_depth() <= json::kMaxDepth) {
    if (auto e = parser.allocate(bytes.size(), json::kMaxDepth + 1)) return syntaxError(e);
  }
  ondemand::document root;
  if (auto e =
          parser.iterate(bytes.data(), bytes.size(), bytes.size() + json::kPadding).get(root)) {
    return syntaxError(e);
  }
  json_type t;
  if (auto e = root.type().get(t)) return syntaxError(e);
  Decoder<kKeep> reader(texts, depth);
  const Where whole{nullptr, {}};
  if (t == json_type::null) {
    // The whole document is the literal, with white space around it.
    std::string_view rest = bytes;
    while (!rest.empty() && onlyWhiteSpace(rest.substr(0, 1))) rest.remove_prefix(1);
    while (!rest.empty() && onlyWhiteSpace(rest.substr(rest.size() - 1))) rest.remove_suffix(1);
    if (rest != "null") return syntaxError("invalid literal");
    return {};
  } else if (t == json_type::object || t == json_type::array) {
    ondemand::value value;
    if (auto e = root.get_value().get(value)) return syntaxError(e);
    if constexpr (Record<T>) {
      SORVO_TRY(reader.read(value, out, whole, fields));
    } else {
      SORVO_TRY(reader.read(value, out, whole));
    }
  } else {
    return mismatch<T>(t, whole);
  }
  // Anything but white space after the value is trailing content.
  const char* rest = nullptr;
  if (!root.current_location().get(rest)) {
    return syntaxError("invalid character after top-level value");
  }
  return {};
}

// Calls `each(element)` for the bytes of every element of a document that is
// one JSON array, in order, and stops at the first that fails. Framed by the
// same framer as a list read while it arrives (ListReader). Returns nullopt
// when the document is no array at all: the caller then reads it whole.
template <class Each>
std::optional<Status> forEachElement(std::string_view s, Each&& each) {
  detail::ArrayFramer framer;
  detail::ArrayFramer::Range element;
  for (;;) {
    switch (framer.next(s.data(), s.size(), true, element)) {
      case detail::ArrayFramer::Step::Element:
        if (Status st = each(s.substr(element.begin, element.end - element.begin)); !st.ok()) {
          return st;
        }
        break;
      case detail::ArrayFramer::Step::Done:
        return Status{};
      case detail::ArrayFramer::Step::Broken:
        return Status{framer.failure()};
      case detail::ArrayFramer::Step::NotArray:
      case detail::ArrayFramer::Step::NeedMore:  // not with the last bytes
        return std::nullopt;
    }
  }
}

template <Keep kKeep, class T>
Status readDocument(Document& doc, T& out) {
  constexpr bool keepLists = kKeep == Keep::All;
  out = T{};
  const std::string_view bytes = doc.view();
  if constexpr (IsList<T>::value) {
    // A long list is read element by element: the reader's index of the
    // document's structure then stays as small as one element, instead of
    // growing with the whole body.
    using Element = typename IsList<T>::Element;
    auto& items = out.emplace();
    Element scratch{};
    std::optional<Status> framed = forEachElement(bytes, [&](std::string_view element) -> Status {
      Element& target = keepLists ? items.emplace_back() : (scratch = Element{}, scratch);
      Status st = readWhole<kKeep>(doc.texts, element, target, 1);
      if (keepLists && items.size() == 1) {
        // Guess the length from the first element, so the list is
        // seldom copied while it grows.
        items.reserve(bytes.size() / (element.size() + 1) + 16);
      }
      return st;
    });
    if (framed) {
      if (!framed->ok()) out = T{};
      return *framed;
    }
    out = T{};
  }
  return readWhole<kKeep>(doc.texts, bytes, out, 0);
}

}  // namespace

template <class T>
errors::Status decode(Document& doc, T& out) {
  return readDocument<Keep::All>(doc, out);
}

template <class T>
errors::Status validate(Document& doc) {
  T scratch{};
  return readDocument<Keep::Nothing>(doc, scratch);
}

namespace detail {

template <class T>
errors::Status readListElement(json::Arena& texts, std::string_view bytes, T& out,
                               std::uint64_t fields) {
  out = T{};
  return readWhole<Keep::AllButLists>(texts, bytes, out, 1, fields);
}

template <class T>
std::uint64_t fieldMask(std::span<const std::string_view> keys) {
  if (keys.empty()) return ~std::uint64_t{0};
  std::uint64_t mask = 0;
  for (const std::string_view key : keys) {
    const int index = findField<T>(key, 0);
    if (index >= 0) mask |= std::uint64_t{1} << index;
  }
  return mask;
}

template <class T>
errors::Status checkListElement(json::Arena& scratch, std::string_view bytes) {
  T out{};
  return readWhole<Keep::Nothing>(scratch, bytes, out, 1);
}

}  // namespace detail

#define SORVO_RECORD_DECODER(T)                     \
  template errors::Status decode<T>(Document&, T&); \
  template errors::Status validate<T>(Document&);

SORVO_RECORD_DECODER(Tokens)
SORVO_RECORD_DECODER(User)
SORVO_RECORD_DECODER(DeviceCode)
SORVO_RECORD_DECODER(Workspace)
SORVO_RECORD_DECODER(WorkspaceMember)
SORVO_RECORD_DECODER(Project)
SORVO_RECORD_DECODER(Spec)
SORVO_RECORD_DECODER(Request)
SORVO_RECORD_DECODER(Capture)
SORVO_RECORD_DECODER(SolutionPath)
SORVO_RECORD_DECODER(SolutionOption)
SORVO_RECORD_DECODER(SolutionSelection)
SORVO_RECORD_DECODER(Source)
SORVO_RECORD_DECODER(CaptureInput)
SORVO_RECORD_DECODER(Answer)
SORVO_RECORD_DECODER(Selection)
SORVO_RECORD_DECODER(AnswersDocument)
SORVO_RECORD_DECODER(ErrorBody)
SORVO_RECORD_DECODER(List<Workspace>)
SORVO_RECORD_DECODER(List<Project>)
SORVO_RECORD_DECODER(List<Spec>)
SORVO_RECORD_DECODER(List<Request>)
SORVO_RECORD_DECODER(List<Source>)
SORVO_RECORD_DECODER(List<Answer>)

#undef SORVO_RECORD_DECODER

template errors::Status detail::readListElement<Request>(json::Arena&, std::string_view, Request&,
                                                         std::uint64_t);
template std::uint64_t detail::fieldMask<Request>(std::span<const std::string_view>);
template errors::Status detail::checkListElement<Request>(json::Arena&, std::string_view);

}  // namespace sorvo::records
