// Reads arbitrary bytes with the program's decoders and with simdjson's DOM
// parser, an independent strict parser, and fails when they disagree on
// whether the bytes are well-formed JSON:
//
//   - whatever our decoders accept (whole, or in pieces while it arrives),
//     the DOM parser accepts;
//   - a well-formed document whose keys select no field of the record (null,
//     an object of unknown keys, or for a list an array of such objects and
//     nulls) is accepted by our decoders, whatever it holds under those keys;
//   - the list read whole and in pieces succeed and fail together.
//
// Our decoders are lenient where the DOM parser is not, on purpose: integers
// beyond 64 bits, numbers beyond the range of a double and lone UTF-16
// surrogate escapes are well-formed JSON. The DOM parser reads a copy in
// which these are rewritten into forms it takes (see referenceText).
//
// The first input byte picks the record and the size of the pieces. Half of
// the mutations swap or insert one byte of JSON's structure, so that lists
// and objects framed in every wrong way come up early.
#include <simdjson.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/dom.hpp"
#include "json/limits.hpp"
#include "listpath/list_reader.hpp"
#include "records/decode.hpp"
#include "records/schema.hpp"
#include "text/fold.hpp"

namespace {

using namespace sorvo;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the JSON number literal at the start of `s` when all of `s`
// is one, else 0.
bool wholeNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size()) return false;
  if (s[i] == '0') {
    ++i;
  } else if (isDigit(s[i])) {
    while (i < s.size() && isDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i == s.size() || !isDigit(s[i])) return false;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || !isDigit(s[i])) return false;
    while (i < s.size() && isDigit(s[i])) ++i;
  }
  return i == s.size();
}

// The 16-bit value of the four hex digits at s[i], or -1.
int hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    if (!isHex(s[k])) return -1;
    const char c = s[k];
    v = v * 16 + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// `body` with what we accept and the DOM parser refuses made acceptable to
// it, without changing whether anything else is well-formed: a number
// literal beyond a double's range becomes 0, an integer literal of many
// digits gets a fraction (the DOM parser refuses integers beyond 64 bits),
// a lone surrogate escape becomes \ufffd. Every rewrite replaces one valid
// token by another valid one.
std::string referenceText(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 16);
  bool inString = false;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && i + 1 < body.size()) {
        if (body[i + 1] == 'u') {
          const int cp = hex4(body, i + 2);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            const int low = (i + 7 < body.size() && body[i + 6] == '\\' && body[i + 7] == 'u')
                                ? hex4(body, i + 8)
                                : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              out.append(body.substr(i, 12));
              i += 12;
            } else {
              out += "\\ufffd";
              i += 6;
            }
            continue;
          }
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
            continue;
          }
        }
        out += c;
        out += body[i + 1];
        i += 2;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '-' || isDigit(c)) {
      std::size_t end = i;
      while (end < body.size() && (isDigit(body[end]) || body[end] == '-' || body[end] == '+' ||
                                   body[end] == '.' || body[end] == 'e' || body[end] == 'E')) {
        ++end;
      }
      const std::string run(body.substr(i, end - i));
      i = end;
      if (wholeNumber(run)) {
        errno = 0;
        const double d = std::strtod(run.c_str(), nullptr);
        if (std::isinf(d)) {
          out += '0';
          continue;
        }
        if (run.find_first_of(".eE") == std::string::npos && run.size() > 18) {
          out += run + ".0";
          continue;
        }
      }
      out += run;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

struct Reference {
  bool ok = false;
  simdjson::dom::element root;
};

// The DOM parser's verdict. Its default depth limit is ours: it refuses a
// document nested deeper than max_depth levels.
static_assert(simdjson::DEFAULT_MAX_DEPTH == sorvo::json::kMaxDepth);
Reference reference(simdjson::dom::parser& parser, const std::string& text) {
  Reference r;
  r.ok = parser.parse(text).get(r.root) == simdjson::SUCCESS;
  return r;
}

template <class T>
bool selectsField(std::string_view key) {
  return std::apply([&](const auto&... f) { return ((text::equalFold(key, f.key)) || ...); },
                    records::Schema<T>::kFields);
}

// Null, or an object none of whose keys selects a field of T.
template <class T>
bool withoutKnownKeys(simdjson::dom::element e) {
  if (e.is_null()) return true;
  simdjson::dom::object obj;
  if (e.get_object().get(obj) != simdjson::SUCCESS) return false;
  for (auto field : obj) {
    if (selectsField<T>(field.key)) return false;
  }
  return true;
}

template <class T>
struct ListOf {
  static constexpr bool kIsList = false;
};
template <class T>
struct ListOf<records::List<T>> {
  static constexpr bool kIsList = true;
  using Element = T;
};

// True when every decoder must accept the well-formed document `root`.
template <class T>
bool mustAccept(simdjson::dom::element root) {
  if constexpr (ListOf<T>::kIsList) {
    if (root.is_null()) return true;
    simdjson::dom::array items;
    if (root.get_array().get(items) != simdjson::SUCCESS) return false;
    for (auto item : items) {
      if (!withoutKnownKeys<typename ListOf<T>::Element>(item)) return false;
    }
    return true;
  } else {
    return withoutKnownKeys<T>(root);
  }
}

template <class T>
void check(const std::string& body, std::size_t piece, const Reference& ref) {
  auto doc = records::Document::copyOf(body);
  if (!doc) return;
  T whole{};
  const bool wholeOk = records::decode(*doc, whole).ok();
  const bool validOk = records::validate<T>(*doc).ok();
  if (wholeOk != validOk) std::abort();
  if (wholeOk && !ref.ok) std::abort();
  if (ref.ok && mustAccept<T>(ref.root) && !wholeOk) std::abort();

  if constexpr (std::is_same_v<T, records::List<records::Request>>) {
    listpath::ListReader<records::Request> reader([](const records::Request&) {});
    for (std::size_t i = 0; i < body.size(); i += piece) {
      reader.feed(std::string_view(body).substr(i, piece));
    }
    const bool streamedOk = reader.finish().ok();
    if (streamedOk != wholeOk) std::abort();
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  static constexpr char kStructure[] = {'{', '}', '[', ']', ',', ':', '"'};
  std::minstd_rand random(seed);
  if (size < 2 || random() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  // The body's structural bytes (the first byte is the selector).
  std::size_t positions[64];
  std::size_t count = 0;
  for (std::size_t i = 1; i < size && count < 64; ++i) {
    for (const char c : kStructure) {
      if (data[i] == static_cast<std::uint8_t>(c)) positions[count++] = i;
    }
  }
  const auto pick = [&] {
    return static_cast<std::uint8_t>(kStructure[random() % sizeof kStructure]);
  };
  if (count == 0) return LLVMFuzzerMutate(data, size, maxSize);
  const std::size_t at = positions[random() % count];
  if (random() % 2 == 0 || size >= maxSize) {
    data[at] = pick();
    return size;
  }
  // Insert one before or after it.
  const std::size_t where = at + random() % 2;
  for (std::size_t i = size; i > where; --i) data[i] = data[i - 1];
  data[where] = pick();
  return size + 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + (data[0] >> 3) % 32;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The client never decodes an empty body.
  if (body.empty()) return 0;

  static simdjson::dom::parser parser;
  const Reference ref = reference(parser, referenceText(body));
  using namespace sorvo::records;
  switch (data[0] % 8) {
    case 0:
    case 1:
    case 2:
      check<List<Request>>(body, piece, ref);
      break;
    case 3:
      check<List<Workspace>>(body, piece, ref);
      break;
    case 4:
      check<Spec>(body, piece, ref);
      break;
    case 5:
      check<ErrorBody>(body, piece, ref);
      break;
    case 6:
      check<AnswersDocument>(body, piece, ref);
      break;
    default:
      check<List<Answer>>(body, piece, ref);
      break;
  }
  return 0;
}
