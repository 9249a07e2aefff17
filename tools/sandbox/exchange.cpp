#include "sandbox/exchange.hpp"

#include "json/writer.hpp"

namespace sorvo::sandbox {

Reply jsonReply(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::make_shared<const std::string>(std::move(body));
  return r;
}

Reply noContent() {
  Reply r;
  r.status = 204;
  return r;
}

Reply htmlReply(int status, std::string page) {
  Reply r = jsonReply(status, std::move(page));
  r.contentType = kHtmlType;
  return r;
}

Reply errorReply(int status, std::string_view code, std::string_view message,
                 const json::Object& meta) {
  json::Writer w;
  w.beginObject();
  w.key("code");
  w.string(code);
  w.key("error");
  w.string(message);
  if (!meta.empty()) {
    w.key("meta");
    w.value(meta);
  }
  w.endObject();
  return jsonReply(status, w.take());
}

Reply oauthError(std::string_view code, std::string_view description) {
  json::Writer w;
  w.beginObject();
  w.key("error");
  w.string(code);
  w.key("error_description");
  w.string(description);
  w.endObject();
  return jsonReply(400, w.take());
}

}  // namespace sorvo::sandbox
