// A stream buffer that hands what it collects to a process::Writer, so code
// written for std::ostream (the command line's help) reaches the same
// descriptor as everything else.
#pragma once

#include <streambuf>
#include <string>

#include "process/stream.hpp"

namespace sorvo::entry {

class WriterBuf final : public std::streambuf {
 public:
  explicit WriterBuf(process::Writer& writer) : m_writer(writer) {}
  ~WriterBuf() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return sync() == 0 ? traits_type::not_eof(c) : c;
    m_pending.push_back(traits_type::to_char_type(c));
    if (m_pending.size() >= kChunk && sync() != 0) return traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_pending.append(s, static_cast<size_t>(n));
    if (m_pending.size() >= kChunk && sync() != 0) return 0;
    return n;
  }
  // Writes what is pending; -1 (and the stream's badbit) when the write fails.
  int sync() override {
    if (m_pending.empty()) return 0;
    const bool ok = m_writer.write(m_pending).ok();
    m_pending.clear();
    return ok ? 0 : -1;
  }

 private:
  static constexpr size_t kChunk = 8192;
  process::Writer& m_writer;
  std::string m_pending;
};

}  // namespace sorvo::entry
