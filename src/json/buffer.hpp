// Memory for whole documents: response bodies and the like, from a few bytes
// to hundreds of megabytes. Large buffers live in their own mapping advised
// for transparent huge pages (the first touch of a small page costs far more
// than the bytes it holds), grow by remapping instead of copying, and always
// keep kPadding spare bytes behind the content so the JSON reader can parse
// in place.
#pragma once

#include <cstddef>
#include <string_view>

namespace sorvo::json {

// Spare bytes kept behind every buffer's content (the JSON reader's padding).
inline constexpr std::size_t kPadding = 64;

class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // A buffer holding a copy of `bytes`; empty when memory cannot be had.
  static Buffer copyOf(std::string_view bytes);

  // Makes room for `total` bytes of content without further growth. False
  // (and nothing changed) when the memory cannot be had; never throws.
  bool reserve(std::size_t total) noexcept;
  // Appends `n` bytes, growing as needed. False (and nothing appended) when
  // the memory cannot be had; never throws.
  bool append(const char* data, std::size_t n) noexcept;
  // Forgets the content; the memory stays for reuse.
  void clear() noexcept { m_size = 0; }
  // Forgets the first `n` bytes (at most size()), moving the rest to the
  // front: for a buffer that holds only what is not yet used up.
  void dropFront(std::size_t n) noexcept;

  const char* data() const noexcept { return m_data; }
  char* data() noexcept { return m_data; }
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  // Content bytes the buffer can hold before it must grow.
  std::size_t capacity() const noexcept;
  std::string_view view() const noexcept { return {m_data, m_size}; }

 private:
  bool remap(std::size_t mapped) noexcept;

  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_mapped = 0;  // bytes of the mapping, padding included
};

}  // namespace sorvo::json
