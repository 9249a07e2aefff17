/*
 * Hands out bytes by advancing a pointer through the newest chunk and maps another chunk when the
 * rest is too small. m_next and m_left describe the free tail of the last entry in m_chunks, and
 * every method keeps the three in step.
 */
#include "json/arena.hpp"

#include <algorithm>
#include <utility>

#include "memory/large_blocks.hpp"

namespace sorvo::json {
namespace {

// Doubling from 64 KiB reaches the 32 MiB limit at the tenth chunk.
constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
constexpr std::size_t kLargestChunk = std::size_t{32} << 20;

}  // namespace

Arena::~Arena() { release(); }

Arena::Arena(Arena&& other) noexcept
    : m_chunks(std::move(other.m_chunks)),
      m_next(std::exchange(other.m_next, nullptr)),
      m_left(std::exchange(other.m_left, 0)) {
  // The source must list no chunks, or both arenas would unmap the same memory.
  other.m_chunks.clear();
}

Arena& Arena::operator=(Arena&& other) noexcept {
  if (this != &other) {
    release();
    m_chunks = std::move(other.m_chunks);
    other.m_chunks.clear();
    m_next = std::exchange(other.m_next, nullptr);
    m_left = std::exchange(other.m_left, 0);
  }
  return *this;
}

void Arena::release() noexcept {
  for (const Chunk& c : m_chunks) memory::unmapBlock(c.data, c.size);
  m_chunks.clear();
  m_next = nullptr;
  m_left = 0;
}

// Returns bytes with no alignment, which suits text. When a new chunk starts, the tail of the
// previous one stays unused.
char* Arena::allocate(std::size_t n) noexcept {
  if (n > m_left) {
    // Chunks double up to a limit, so a document with many escaped texts
    // costs few mappings and a small one costs one page.
    std::size_t size =
        m_chunks.empty() ? kFirstChunk : std::min(m_chunks.back().size * 2, kLargestChunk);
    // A request above the limit gets a chunk of its own size.
    size = std::max(size, n);
    void* p = memory::mapBlock(size);
    if (p == nullptr) return nullptr;
    // The list may throw while growing, and this method is noexcept; the new mapping has no owner
    // yet, so it is unmapped here.
    try {
      m_chunks.push_back({static_cast<char*>(p), size});
    } catch (...) {
      memory::unmapBlock(p, size);
      return nullptr;
    }
    m_next = static_cast<char*>(p);
    m_left = size;
  }
  char* out = m_next;
  m_next += n;
  m_left -= n;
  return out;
}

void Arena::reset() noexcept {
  if (m_chunks.empty()) return;
  for (std::size_t i = 1; i < m_chunks.size(); ++i)
    memory::unmapBlock(m_chunks[i].data, m_chunks[i].size);
  m_chunks.resize(1);
  m_next = m_chunks.front().data;
  m_left = m_chunks.front().size;
}

void Arena::shrinkLast(char* p, std::size_t allocated, std::size_t used) noexcept {
  // Acts only if nothing was allocated after `p`. With 100 bytes allocated and 60 used, the next
  // allocation starts 40 bytes earlier.
  if (p + allocated == m_next && used <= allocated) {
    m_next -= allocated - used;
    m_left += allocated - used;
  }
}

}  // namespace sorvo::json
