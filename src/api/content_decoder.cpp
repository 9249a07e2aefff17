#include "api/content_decoder.hpp"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "text/quote.hpp"

namespace sorvo::api {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// zlib's stream header: compression method 8 with a window of at most
// 32 KiB. A raw deflate stream cannot start so (its first block would be a
// stored one with padding bits set), which is how the deflate bodies of
// servers that leave the header out are told apart.
bool startsZlibStream(unsigned char first) { return (first & 0x0F) == 8 && (first >> 4) <= 7; }

constexpr unsigned char kGzipMagic = 0x1F;

}  // namespace

ContentDecoder::~ContentDecoder() {
  if (m_begun) inflateEnd(&m_zs);
}

errors::Status ContentDecoder::start(std::string_view contentEncoding) {
  Kind chosen = Kind::None;
  std::string_view rest = contentEncoding;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view coding = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (coding.empty() || equalsIgnoreCase(coding, "identity")) continue;
    Kind kind = Kind::None;
    if (equalsIgnoreCase(coding, "gzip") || equalsIgnoreCase(coding, "x-gzip")) {
      kind = Kind::Gzip;
    } else if (equalsIgnoreCase(coding, "deflate")) {
      kind = Kind::Deflate;
    }
    if (kind == Kind::None || chosen != Kind::None) {
      return errors::message("unsupported content encoding " +
                             text::quote(trimmed(contentEncoding)));
    }
    chosen = kind;
  }
  m_kind = chosen;
  if (m_kind != Kind::None && !m_output) {
    m_output.reset(new (std::nothrow) unsigned char[kOutputBytes]);
    if (!m_output) return errors::fromErrno(ENOMEM, "read body");
  }
  return {};
}

errors::Status ContentDecoder::begin() {
  const auto first = static_cast<unsigned char>(m_input.front());
  if (m_ended) {
    // Only gzip allows another stream (member) after the first.
    if (m_kind != Kind::Gzip || first != kGzipMagic) {
      return errors::message(std::string("data after the end of the ") + name() + " body");
    }
    if (inflateReset(&m_zs) != Z_OK) return corrupt();
    m_ended = false;
    return {};
  }
  int windowBits = 15 + 16;  // gzip only
  if (m_kind == Kind::Deflate) windowBits = startsZlibStream(first) ? 15 : -15;
  std::memset(&m_zs, 0, sizeof m_zs);
  const int rc = inflateInit2(&m_zs, windowBits);
  if (rc == Z_MEM_ERROR) return errors::fromErrno(ENOMEM, "read body");
  if (rc != Z_OK) return corrupt();
  m_begun = true;
  return {};
}

errors::Status ContentDecoder::step(std::size_t& produced) {
  const std::size_t offered = std::min<std::size_t>(m_input.size(), UINT_MAX);
  m_zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_input.data()));
  m_zs.avail_in = static_cast<uInt>(offered);
  m_zs.next_out = m_output.get();
  m_zs.avail_out = static_cast<uInt>(kOutputBytes);
  const int rc = inflate(&m_zs, Z_NO_FLUSH);
  const std::size_t consumed = offered - m_zs.avail_in;
  m_input.remove_prefix(consumed);
  produced = kOutputBytes - m_zs.avail_out;
  m_pending = false;
  switch (rc) {
    case Z_STREAM_END:
      m_ended = true;
      return {};
    case Z_OK:
      m_pending = m_zs.avail_out == 0;
      return {};
    case Z_BUF_ERROR:
      // No progress was possible: all buffered output is out and the input
      // is used up. With input left, that input cannot be decoded.
      if (consumed == 0 && produced == 0 && !m_input.empty()) return corrupt();
      return {};
    case Z_MEM_ERROR:
      return errors::fromErrno(ENOMEM, "read body");
    default:
      return corrupt();
  }
}

errors::Error ContentDecoder::corrupt() const {
  return errors::message(std::string("bad ") + name() +
                         " body: " + (m_zs.msg ? m_zs.msg : "invalid compressed data"));
}

errors::Status ContentDecoder::finish() const {
  if (m_begun && !m_ended) {
    return errors::message(std::string("unexpected end of ") + name() + " body");
  }
  return {};
}

}  // namespace sorvo::api
