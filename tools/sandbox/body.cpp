#include "sandbox/body.hpp"

#include "json/dom.hpp"

namespace sorvo::sandbox {

errors::Result<json::Object> parseObject(const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  SORVO_TRY(json::parseDom(parser, body, root));
  json::Value value = json::toValue(root);
  auto* object = std::get_if<json::Object>(&value.data);
  if (!object) return errors::message("json: the body must be an object");
  return std::move(*object);
}

std::optional<std::string> textField(const json::Object& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&it->second.data)) return *s;
  return std::nullopt;
}

std::optional<bool> boolField(const json::Object& o, const std::string& key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&it->second.data)) return *b;
  return std::nullopt;
}

}  // namespace sorvo::sandbox
