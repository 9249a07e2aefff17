/*
 * Keeps a document in one growable mapping with the content at the front and kPadding spare bytes
 * behind it. append() asks reserve() for room, which calls remap() once capacity runs out, and
 * m_size never exceeds capacity().
 */
#include "json/buffer.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "memory/large_blocks.hpp"

namespace sorvo::json {

// simdjson reads up to its padding past the end of what it parses, in place.
static_assert(kPadding >= simdjson::SIMDJSON_PADDING,
              "a body must keep at least the padding simdjson reads past its end");

Buffer::~Buffer() { memory::unmapBlock(m_data, m_mapped); }

Buffer::Buffer(Buffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    memory::unmapBlock(m_data, m_mapped);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_mapped = std::exchange(other.m_mapped, 0);
  }
  return *this;
}

Buffer Buffer::copyOf(std::string_view bytes) {
  Buffer b;
  // If the reservation fails, the result is simply empty.
  if (b.reserve(bytes.size())) b.append(bytes.data(), bytes.size());
  return b;
}

void Buffer::dropFront(std::size_t n) noexcept {
  n = std::min(n, m_size);
  if (n == 0) return;
  // The two ranges can overlap, hence memmove.
  std::memmove(m_data, m_data + n, m_size - n);
  m_size -= n;
}

std::size_t Buffer::capacity() const noexcept {
  // The comparison keeps an unmapped buffer from wrapping below zero.
  return m_mapped > kPadding ? m_mapped - kPadding : 0;
}

bool Buffer::remap(std::size_t wanted) noexcept {
  void* p = memory::resizeBlock(m_data, m_mapped, wanted);
  if (p == nullptr) return false;
  m_data = static_cast<char*>(p);
  // Records the size mappingSize gives for the request, since later resize and unmap calls are
  // passed this figure.
  m_mapped = memory::mappingSize(wanted);
  return true;
}

bool Buffer::reserve(std::size_t total) noexcept {
  // The 64 TiB ceiling also keeps adding the padding from overflowing.
  if (total > (std::size_t{1} << 46)) return false;
  if (total <= capacity()) return true;
  return remap(total + kPadding);
}

// Growth may move the block, so `data` must not point into this buffer, and earlier views must not
// be used afterwards.
bool Buffer::append(const char* data, std::size_t n) noexcept {
  if (n == 0) return true;
  if (n > capacity() - m_size || m_data == nullptr) {
    if (n > (std::size_t{1} << 46)) return false;
    // Growth by half again: virtual space is cheap and pages are only
    // touched as they fill.
    std::size_t want = m_size + n;
    // With 1000 bytes held, appending 10 asks for 1500, while appending 900 asks for 1900.
    want = std::max(want, m_size + m_size / 2);
    // If the generous size cannot be had, the exact one is tried before giving up.
    if (!reserve(want) && !reserve(m_size + n)) return false;
  }
  std::memcpy(m_data + m_size, data, n);
  m_size += n;
  return true;
}

}  // namespace sorvo::json
