// The API error: what the service answered with status 400 or above.
#pragma once

#include <optional>
#include <string>

#include "errors/error.hpp"
#include "json/value.hpp"

namespace sorvo::api {

struct Error {
  int Status = 0;
  // The service's error code; empty when the response named none.
  std::string Code;
  // The service's additional details; absent when the response carried none.
  std::optional<json::Object> Meta;

  // "%s (HTTP %d)" with Code and Status, or "HTTP %d" without a code.
  std::string message() const;
};

// Makes the failure value of kind Api that carries `e`.
errors::Error toError(Error e);

// The first API error in the chain of `err`, or nullptr.
const Error* findApiError(const errors::Error& err);

}  // namespace sorvo::api
