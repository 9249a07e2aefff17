// The API error: what the service answered with status 400 or above.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "errors/error.hpp"
#include "json/value.hpp"
#include "text/one_line.hpp"

namespace sorvo::api {

struct Error {
  int Status = 0;
  // The service's error code; empty when the response named none.
  std::string Code;
  // The service's additional details; absent when the response carried none.
  std::optional<json::Object> Meta;

  // "%s (HTTP %d)" with Code and Status, or "HTTP %d" without a code. The
  // code is the service's text: its controls and line breaks become spaces.
  std::string message() const {
    if (Code.empty()) return "HTTP " + std::to_string(Status);
    return text::oneLine(Code) + " (HTTP " + std::to_string(Status) + ")";
  }
};

// Carries the API error's fields inside the generic failure value.
struct ApiErrorDetail final : errors::Detail {
  explicit ApiErrorDetail(Error e) : value(std::move(e)) {}
  Error value;
};

// Makes the failure value of kind Api that carries `e`.
inline errors::Error toError(Error e) {
  std::string text = e.message();
  return errors::Error(errors::Kind::Api, std::move(text), nullptr, 0,
                       std::make_shared<const ApiErrorDetail>(std::move(e)));
}

// The first API error in the chain of `err`, or nullptr.
inline const Error* findApiError(const errors::Error& err) {
  const auto* detail = errors::findDetail<ApiErrorDetail>(err);
  return detail ? &detail->value : nullptr;
}

}  // namespace sorvo::api
