/*
 * Gets blocks straight from the kernel and routes a memory resource's requests either there or
 * upstream. The length of a mapping is not stored: each resize and unmap works it out again from
 * the byte count, so callers must pass the count they last asked for. Failure is nullptr until the
 * resource turns it into std::bad_alloc.
 */
#include "memory/large_blocks.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace sorvo::memory {
namespace {

constexpr std::size_t kPage = 4096;
// Larger requests cannot be met and would overflow the rounding.
constexpr std::size_t kLargest = std::size_t{1} << 46;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Allocation and deallocation both decide by this, so equal arguments send a block back where it
// came from.
bool takesMapping(std::size_t bytes, std::size_t alignment) {
  return bytes >= kHugePage && alignment <= kHugePage;
}

void* mapPages(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

// One byte under 2 MiB rounds up in small pages to exactly 2 MiB, so mapBlock, which tests the
// rounded size, aligns and advises that block too.
std::size_t mappingSize(std::size_t bytes) noexcept {
  return bytes >= kHugePage ? roundUp(bytes, kHugePage) : roundUp(bytes, kPage);
}

void* mapBlock(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > kLargest) return nullptr;
  const std::size_t size = mappingSize(bytes);
  if (size < kHugePage) return mapPages(size);
  // Only a huge page that starts on a multiple of its size can be backed as
  // one: map a huge page more than needed and trim both ends.
  const std::size_t span = size + kHugePage;
  void* p = mapPages(span);
  if (p == nullptr) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  // With size 2 MiB and base at 3 MiB the span ends at 7 MiB; start is 4 MiB, end 6 MiB, and 1 MiB
  // is trimmed from each side.
  const std::uintptr_t start = roundUp(base, kHugePage);
  if (start > base) ::munmap(p, start - base);
  const std::uintptr_t end = start + size;
  if (base + span > end) ::munmap(reinterpret_cast<void*>(end), base + span - end);
  ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void unmapBlock(void* p, std::size_t bytes) noexcept {
  if (p != nullptr && bytes != 0) ::munmap(p, mappingSize(bytes));
}

void* resizeBlock(void* p, std::size_t oldBytes, std::size_t bytes) noexcept {
  if (p == nullptr) return mapBlock(bytes);
  // Zero does not free: the caller still owns p.
  if (bytes == 0 || bytes > kLargest) return nullptr;
  const std::size_t size = mappingSize(bytes);
  void* moved = ::mremap(p, mappingSize(oldBytes), size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  // A block grown from small pages may not have been advised before.
  if (size >= kHugePage) ::madvise(moved, size, MADV_HUGEPAGE);
  return moved;
}

void* LargeBlockResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (!takesMapping(bytes, alignment)) return m_upstream->allocate(bytes, alignment);
  void* p = mapBlock(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void LargeBlockResource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (!takesMapping(bytes, alignment)) {
    m_upstream->deallocate(p, bytes, alignment);
    return;
  }
  unmapBlock(p, bytes);
}

bool LargeBlockResource::do_is_equal(const std::pmr::memory_resource& other) const noexcept {
  const auto* same = dynamic_cast<const LargeBlockResource*>(&other);
  // Mapped blocks can be freed through any instance, so only the upstreams must match.
  return same != nullptr && same->m_upstream->is_equal(*m_upstream);
}

std::pmr::memory_resource* largeBlocks() noexcept {
  static LargeBlockResource* const resource = new LargeBlockResource();
  return resource;
}

}  // namespace sorvo::memory
