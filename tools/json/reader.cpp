#include "json/reader.hpp"

#include "json/dom.hpp"

namespace sorvo::json {

errors::Result<Value> parse(const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  SORVO_TRY(parseDom(parser, body, root));
  return toValue(root);
}

}  // namespace sorvo::json
