// Undoes the compression that a response names in Content-Encoding. libcurl
// decodes too, but takes a compressed stream that breaks off for a complete
// body: a gzip body of its header alone became an empty success. Here a
// body must end exactly where its compressed stream does.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "errors/result.hpp"

namespace sorvo::api {

// The encodings offered in Accept-Encoding: the ones ContentDecoder undoes.
inline constexpr const char* kAcceptedEncodings = "gzip, deflate";

class ContentDecoder {
 public:
  ContentDecoder() = default;
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Chooses the decoding for the value of the Content-Encoding header (its
  // lines joined by ","): none for an empty value or "identity", else gzip
  // or deflate. Fails for any other encoding, or several stacked.
  errors::Status start(std::string_view contentEncoding);

  // True when start() chose a decoding.
  bool active() const { return m_kind != Kind::None; }

  // Decodes the next piece of the body and hands the result to `out`
  // (callable as bool(std::string_view), false to stop) in pieces. Fails
  // when the bytes are not of the encoding or follow the stream's end;
  // returns false, without an error, when `out` stopped.
  template <class Out>
  errors::Result<bool> feed(std::string_view piece, Out&& out);

  // Fails when a compressed stream began but did not end. A body without a
  // single byte is no stream and passes.
  errors::Status finish() const;

 private:
  enum class Kind { None, Gzip, Deflate };
  static constexpr std::size_t kOutputBytes = 256 * 1024;

  // Decodes as much of `m_input` as fits into the output buffer; sets
  // `produced` to the bytes written there.
  errors::Status step(std::size_t& produced);
  // Starts a stream at the front of `m_input`: the first one, or the next
  // member of a gzip body.
  errors::Status begin();
  errors::Error corrupt() const;
  const char* name() const { return m_kind == Kind::Gzip ? "gzip" : "deflate"; }

  Kind m_kind = Kind::None;
  bool m_begun = false;    // inflate holds a stream (bytes have come)
  bool m_ended = false;    // the latest stream reached its end
  bool m_pending = false;  // inflate may hold output that did not fit
  z_stream m_zs{};
  std::unique_ptr<unsigned char[]> m_output;
  std::string_view m_input;  // what the current feed() still has to decode
};

template <class Out>
errors::Result<bool> ContentDecoder::feed(std::string_view piece, Out&& out) {
  m_input = piece;
  while (!m_input.empty() || m_pending) {
    if (!m_input.empty() && (!m_begun || m_ended)) SORVO_TRY(begin());
    std::size_t produced = 0;
    SORVO_TRY(step(produced));
    if (produced > 0 &&
        !out(std::string_view(reinterpret_cast<const char*>(m_output.get()), produced))) {
      return false;
    }
  }
  return true;
}

}  // namespace sorvo::api
