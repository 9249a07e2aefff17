#include "json/dom.hpp"

#include <optional>

#include "json/parse_error.hpp"

namespace sorvo::json {

namespace {

// True when the digits of an integer literal (sign excluded) lie beyond what
// the DOM holds as an integer: int64 for negative, uint64 for positive ones.
bool beyondIntegerRange(std::string_view digits, bool negative) {
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
}

// simdjson refuses integer literals beyond 64 bits, which JSON allows and a
// float field must take. Returns a copy of `body` in which each such literal
// outside strings carries ".0" (so it reads as the same double), or nullopt
// when the body has none.
std::optional<std::string> widenBigIntegers(std::string_view body) {
  std::string out;
  bool changed = false;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      for (++i; i < body.size() && body[i] != '"'; ++i) {
        if (body[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    const bool negative = c == '-';
    if (negative) ++i;
    const std::size_t first = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    const bool plain = i == body.size() || (body[i] != '.' && body[i] != 'e' && body[i] != 'E');
    if (plain && i > first && beyondIntegerRange(body.substr(first, i - first), negative)) {
      out.append(body, copied, i - copied);
      out += ".0";
      copied = i;
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  out.append(body, copied, std::string_view::npos);
  return out;
}

}  // namespace

errors::Status parseDom(simdjson::dom::parser& parser, const std::string& body,
                        simdjson::dom::element& out) {
  auto code = parser.parse(body).get(out);
  if (code == simdjson::NUMBER_ERROR) {
    // The DOM is self-contained once built, so the widened copy may go.
    if (auto widened = widenBigIntegers(body)) {
      code = parser.parse(widened->data(), widened->size(), true).get(out);
    }
  }
  if (code != simdjson::SUCCESS)
    return errors::message(std::string("json: ") + describeParseError(code));
  return {};
}

Value toValue(simdjson::dom::element e) {
  using Type = simdjson::dom::element_type;
  switch (e.type()) {
    case Type::NULL_VALUE:
      return nullptr;
    case Type::BOOL:
      return e.get_bool().value_unsafe();
    case Type::INT64:
      return e.get_int64().value_unsafe();
    case Type::UINT64:
      // Beyond the signed range: the number is kept as a double.
      return static_cast<double>(e.get_uint64().value_unsafe());
    case Type::DOUBLE:
      return e.get_double().value_unsafe();
    case Type::STRING:
      return std::string(e.get_string().value_unsafe());
    case Type::ARRAY: {
      // Keep the array itself: a range over value_unsafe() of a temporary
      // result would refer to the destroyed result.
      const simdjson::dom::array items = e.get_array().value_unsafe();
      Array array;
      array.reserve(items.size());
      for (auto item : items) array.push_back(toValue(item));
      return array;
    }
    case Type::OBJECT: {
      const simdjson::dom::object fields = e.get_object().value_unsafe();
      Object object;
      for (auto field : fields) {
        object.insert_or_assign(std::string(field.key), toValue(field.value));
      }
      return object;
    }
  }
  return nullptr;
}

}  // namespace sorvo::json
