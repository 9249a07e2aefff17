/*
 * Builds shared documents from copied or moved-in bytes, with the text arena still empty.
 */
#include "records/document.hpp"

#include <new>

namespace sorvo::records {

std::shared_ptr<Document> Document::copyOf(std::string_view json) {
  auto doc = std::make_shared<Document>();
  // Either failure drops the only owner, so no partly filled document gets out.
  if (!doc->bytes.reserve(json.size()) || !doc->bytes.append(json.data(), json.size())) {
    return nullptr;
  }
  return doc;
}

std::shared_ptr<Document> Document::adopt(json::Buffer bytes) {
  auto doc = std::make_shared<Document>();
  doc->bytes = std::move(bytes);
  return doc;
}

}  // namespace sorvo::records
