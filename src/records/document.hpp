// A JSON document and the memory that records decoded from it point into.
#pragma once

#include <memory>
#include <string_view>

#include "json/arena.hpp"
#include "json/buffer.hpp"

namespace sorvo::records {

struct Document {
  // The document's bytes, padded for the reader.
  json::Buffer bytes;
  // Texts whose escapes had to be undone; every other text of a decoded
  // record is a view into `bytes`.
  json::Arena texts;

  std::string_view view() const { return bytes.view(); }

  // A document holding a copy of `json` (for bodies that did not arrive
  // over HTTP: files, standard input, tests). Null when memory cannot be had.
  static std::shared_ptr<Document> copyOf(std::string_view json);
  // A document that takes over `bytes`.
  static std::shared_ptr<Document> adopt(json::Buffer bytes);
};

}  // namespace sorvo::records
