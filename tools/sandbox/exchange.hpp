// One HTTP exchange as the sandbox's service sees it, apart from any HTTP
// library: the request that came in and the reply that goes out. The error
// objects of the service ({"code","error","meta"}) are made here too.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "json/value.hpp"
#include "records/encode.hpp"

namespace sorvo::sandbox {

// JSON replies name their character set, which also keeps the HTTP layer from
// compressing large lists on the fly: the bytes are served as they are.
inline constexpr const char* kJsonType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlType = "text/html; charset=utf-8";

struct Call {
  std::string method;
  std::string path;                          // decoded, without the query
  std::map<std::string, std::string> query;  // decoded; the first value of each key
  std::string authorization;                 // the Authorization header, empty when absent
  std::string body;

  bool hasQuery(const std::string& key) const { return query.count(key) != 0; }
  std::string queryValue(const std::string& key) const {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
  }
};

struct Reply {
  int status = 200;
  std::string contentType = kJsonType;
  // Shared so that a cached list of a hundred megabytes is sent without a
  // copy; null for a reply without a body.
  std::shared_ptr<const std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view text() const { return body ? std::string_view(*body) : std::string_view(); }
};

Reply jsonReply(int status, std::string body);
Reply noContent();
Reply htmlReply(int status, std::string page);

// The service's error object: {"code":..,"error":..,"meta":{..}} ("meta" only
// when given).
Reply errorReply(int status, std::string_view code, std::string_view message,
                 const json::Object& meta = {});
// A device-flow error in the OAuth form: {"error":..,"error_description":..},
// status 400.
Reply oauthError(std::string_view code, std::string_view description);

// The compact encoding of a record or list; a value that cannot be encoded
// (never the case for what the sandbox builds) becomes a 500.
template <class T>
Reply recordReply(int status, const T& value) {
  auto encoded = records::toJson(value);
  if (!encoded.ok()) return errorReply(500, "internal", encoded.error().message());
  return jsonReply(status, std::move(*encoded));
}

}  // namespace sorvo::sandbox
