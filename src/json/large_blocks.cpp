// Large blocks of the C++ allocation functions (operator new and new[]) in
// mappings of their own, advised for transparent huge pages.
//
// Decoding a large document allocates a few big arrays: the JSON reader's
// index of the document's structure and the record lists. On these machines
// the first touch of a 4 KiB page costs far more than the bytes it holds, so
// touching those arrays page by page dominated the decoding time. glibc's
// malloc would map such blocks with small pages (its huge-page tunable cannot
// be set from inside the process), hence this one place that all of them go
// through. Smaller blocks go to malloc as before.
//
// Sanitizer builds keep their own allocation functions.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "json/allocation.hpp"

// Sanitizers bring allocators of their own (and ThreadSanitizer must see
// every allocation): the replacement stays out of their builds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SORVO_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SORVO_HAS_ASAN 1
#endif

#ifndef SORVO_HAS_ASAN

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from this size on get a mapping of their own.
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
constexpr int kSlots = 256;

// The live large blocks: their start (aligned to a huge page, which malloc's
// blocks practically never are) and their mapped size. A spin lock guards
// it; large blocks are few and their calls far apart.
struct Slot {
  void* start;
  std::size_t size;
};
Slot g_slots[kSlots];
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

struct Guard {
  Guard() {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { g_lock.clear(std::memory_order_release); }
};

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// `size` bytes starting on a multiple of `alignment` (a multiple of the huge
// page), advised for huge pages: a larger mapping trimmed at both ends, so
// every huge page of it can be backed as one.
void* mapAligned(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t span = size + alignment;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = roundUp(base, alignment);
  if (start > base) ::munmap(p, start - base);
  const std::uintptr_t end = start + size;
  if (base + span > end) ::munmap(reinterpret_cast<void*>(end), base + span - end);
  ::madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void* mapBlock(std::size_t n) noexcept {
  if (n > (std::size_t{1} << 46)) return nullptr;
  const std::size_t size = roundUp(n, kHugePage);
  void* block = mapAligned(size, kHugePage);
  if (block == nullptr) return nullptr;
  Guard guard;
  for (Slot& s : g_slots) {
    if (s.start == nullptr) {
      s = {block, size};
      return block;
    }
  }
  // No slot left: such a block could not be told apart from malloc's.
  ::munmap(block, size);
  return nullptr;
}

// Unmaps `p` when it is a large block; false for any other pointer.
bool unmapBlock(void* p) noexcept {
  if ((reinterpret_cast<std::uintptr_t>(p) & (kHugePage - 1)) != 0) return false;
  std::size_t size = 0;
  {
    Guard guard;
    for (Slot& s : g_slots) {
      if (s.start == p) {
        size = s.size;
        s = {nullptr, 0};
        break;
      }
    }
  }
  if (size == 0) return false;
  ::munmap(p, size);
  return true;
}

// ---- the decoding arena ------------------------------------------------------
//
// While a thread decodes a large document, its small allocations (the
// vectors of nested record lists, mostly) come from chunks on huge pages by
// bumping a pointer, instead of from malloc's heap on small pages. A chunk
// counts its live blocks; it is unmapped once it is retired (no longer the
// thread's current chunk) and its last block is freed, from any thread.

constexpr std::size_t kArenaChunk = std::size_t{32} << 20;
// Larger blocks go to malloc (or a mapping of their own) even in the arena.
constexpr std::size_t kArenaMaxBlock = std::size_t{64} << 10;
constexpr int kArenaSlots = 64;

// At the start of every chunk. `state` is twice the live blocks, plus one
// once the chunk is retired: it is unmapped when it reaches exactly 1.
struct alignas(16) ChunkHeader {
  std::atomic<std::size_t> state;
};

std::atomic<std::uintptr_t> g_arenaChunks[kArenaSlots];
std::atomic<int> g_arenaChunkCount{0};

thread_local int t_arenaDepth = 0;
thread_local ChunkHeader* t_chunk = nullptr;
thread_local char* t_next = nullptr;
thread_local char* t_end = nullptr;

void unmapChunk(ChunkHeader* chunk) noexcept {
  const auto base = reinterpret_cast<std::uintptr_t>(chunk);
  for (auto& slot : g_arenaChunks) {
    std::uintptr_t expected = base;
    if (slot.compare_exchange_strong(expected, 0)) {
      g_arenaChunkCount.fetch_sub(1);
      break;
    }
  }
  ::munmap(chunk, kArenaChunk);
}

void retire(ChunkHeader* chunk) noexcept {
  if (chunk != nullptr && chunk->state.fetch_add(1) == 0) unmapChunk(chunk);
}

ChunkHeader* newChunk() noexcept {
  void* p = mapAligned(kArenaChunk, kArenaChunk);
  if (p == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  for (auto& slot : g_arenaChunks) {
    std::uintptr_t expected = 0;
    if (slot.compare_exchange_strong(expected, start)) {
      g_arenaChunkCount.fetch_add(1);
      auto* header = new (reinterpret_cast<void*>(start)) ChunkHeader{};
      header->state.store(0);
      return header;
    }
  }
  ::munmap(reinterpret_cast<void*>(start), kArenaChunk);
  return nullptr;
}

void* arenaAllocate(std::size_t n) noexcept {
  n = roundUp(n == 0 ? 1 : n, 16);
  if (t_chunk == nullptr || n > static_cast<std::size_t>(t_end - t_next)) {
    retire(t_chunk);
    t_chunk = newChunk();
    if (t_chunk == nullptr) return nullptr;
    t_next = reinterpret_cast<char*>(t_chunk) + sizeof(ChunkHeader);
    t_end = reinterpret_cast<char*>(t_chunk) + kArenaChunk;
  }
  void* p = t_next;
  t_next += n;
  t_chunk->state.fetch_add(2, std::memory_order_relaxed);
  return p;
}

// Frees `p` when it lies in an arena chunk; false for any other pointer.
bool arenaRelease(void* p) noexcept {
  if (g_arenaChunkCount.load(std::memory_order_relaxed) == 0) return false;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(p) & ~(kArenaChunk - 1);
  for (const auto& slot : g_arenaChunks) {
    if (slot.load(std::memory_order_acquire) == base) {
      auto* chunk = reinterpret_cast<ChunkHeader*>(base);
      if (chunk->state.fetch_sub(2) == 3) unmapChunk(chunk);
      return true;
    }
  }
  return false;
}

void* allocate(std::size_t n) noexcept {
  if (n >= kLargeBlock) {
    if (void* p = mapBlock(n)) return p;
  }
  if (t_arenaDepth > 0 && n <= kArenaMaxBlock) {
    if (void* p = arenaAllocate(n)) return p;
  }
  return std::malloc(n == 0 ? 1 : n);
}

void* allocateOrThrow(std::size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* p) noexcept {
  if (p == nullptr || arenaRelease(p) || unmapBlock(p)) return;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace sorvo::json {

DecodeArena::DecodeArena() { ++t_arenaDepth; }

DecodeArena::~DecodeArena() {
  if (--t_arenaDepth == 0) {
    retire(t_chunk);
    t_chunk = nullptr;
    t_next = t_end = nullptr;
  }
}

}  // namespace sorvo::json

#else

namespace sorvo::json {
DecodeArena::DecodeArena() = default;
DecodeArena::~DecodeArena() = default;
}  // namespace sorvo::json

#endif  // SORVO_HAS_ASAN

namespace sorvo::json {
// Referenced from the buffer code so that every program that reads documents
// links these allocation functions.
extern const bool kLargeBlocksLinked = true;
}  // namespace sorvo::json
