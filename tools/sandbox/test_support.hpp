// Helpers for the sandbox's unit tests: a clock moved by hand, and calls to
// the service as sorvo would make them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "json/dom.hpp"
#include "sandbox/device_page.hpp"
#include "sandbox/service.hpp"

namespace sorvo::sandbox::testing {

class ManualClock {
 public:
  TimePoint now = TimePoint(std::chrono::seconds(1'750'000'000));
  Clock clock() {
    return [this] { return now; };
  }
  void advance(std::chrono::seconds s) { now += s; }
};

inline Call call(std::string method, std::string path, std::string body = "",
                 std::string authorization = "") {
  Call c;
  c.method = std::move(method);
  const auto q = path.find('?');
  c.path = path.substr(0, q);
  // Decoded, as the HTTP layer hands the query over.
  if (q != std::string::npos) c.query = parseForm(std::string_view(path).substr(q + 1));
  c.body = std::move(body);
  c.authorization = std::move(authorization);
  return c;
}

// The value at a key of a JSON object reply ("" when absent or not a string).
inline std::string field(const Reply& r, const std::string& key) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (!json::parseDom(parser, std::string(r.text()), root).ok()) return "";
  std::string_view out;
  if (root[key].get(out) != simdjson::SUCCESS) return "";
  return std::string(out);
}

// Runs the device flow to its end and returns "Bearer <access token>".
inline std::string signIn(Service& service, ManualClock& clock, std::string* refresh = nullptr) {
  const Reply code = service.handle(call("POST", "/auth/device/code"));
  EXPECT_EQ(
      service
          .handle(call("POST", "/device", "action=approve&user_code=" + field(code, "user_code")))
          .status,
      200);
  clock.advance(std::chrono::seconds(5));
  const Reply tokens = service.handle(call(
      "POST", "/auth/device/token", R"({"device_code":")" + field(code, "device_code") + "\"}"));
  EXPECT_EQ(tokens.status, 200) << tokens.text();
  if (refresh) *refresh = field(tokens, "refresh_token");
  return "Bearer " + field(tokens, "access_token");
}

}  // namespace sorvo::sandbox::testing
