// Reading the small JSON request bodies: one object with a few keys.
#pragma once

#include <optional>
#include <string>

#include "errors/result.hpp"
#include "json/value.hpp"

namespace sorvo::sandbox {

// The body as a JSON object; fails with the reader's "json: ..." message for
// anything else (also for an empty body).
errors::Result<json::Object> parseObject(const std::string& body);

// The text under `key`, or nothing when it is missing or not a string.
std::optional<std::string> textField(const json::Object& o, const std::string& key);
// The boolean under `key`, or nothing when it is missing or not a boolean.
std::optional<bool> boolField(const json::Object& o, const std::string& key);

}  // namespace sorvo::sandbox
