/*
 * Packs an API error into the program's general failure value and finds it again in a failure's
 * chain.
 */
#include "api/error.hpp"

#include <memory>

namespace sorvo::api {

namespace {

// Carries the API error's fields inside the generic failure value.
struct ApiErrorDetail final : errors::Detail {
  explicit ApiErrorDetail(Error e) : value(std::move(e)) {}
  Error value;
};

}  // namespace

std::string Error::message() const {
  if (Code.empty()) return "HTTP " + std::to_string(Status);
  return Code + " (HTTP " + std::to_string(Status) + ")";
}

errors::Error toError(Error e) {
  // Must be built before e is moved into the detail below.
  std::string text = e.message();
  return errors::Error(errors::Kind::Api, std::move(text), nullptr, 0,
                       std::make_shared<const ApiErrorDetail>(std::move(e)));
}

const Error* findApiError(const errors::Error& err) {
  const errors::Error* found = errors::find(err, errors::Kind::Api);
  if (found == nullptr) return nullptr;
  const auto* detail = dynamic_cast<const ApiErrorDetail*>(found->detail());
  // The pointer leads into the detail that the failure holds, so it must not outlive that failure.
  return detail ? &detail->value : nullptr;
}

}  // namespace sorvo::api
