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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVO_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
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

void* mapBlock(std::size_t n) noexcept {
  if (n > (std::size_t{1} << 46)) return nullptr;
  const std::size_t size = roundUp(n, kHugePage);
  // Map a huge page more than needed and trim, so the block starts on a
  // huge-page boundary and every huge page of it can be backed as one.
  const std::size_t span = size + kHugePage;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = roundUp(base, kHugePage);
  if (start > base) ::munmap(p, start - base);
  const std::uintptr_t end = start + size;
  if (base + span > end) ::munmap(reinterpret_cast<void*>(end), base + span - end);
  void* block = reinterpret_cast<void*>(start);
  ::madvise(block, size, MADV_HUGEPAGE);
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

void* allocate(std::size_t n) noexcept {
  if (n >= kLargeBlock) {
    if (void* p = mapBlock(n)) return p;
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
  if (p == nullptr || unmapBlock(p)) return;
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

#endif  // SORVO_HAS_ASAN

namespace sorvo::json {
// Referenced from the buffer code so that every program that reads documents
// links these allocation functions.
extern const bool kLargeBlocksLinked = true;
}  // namespace sorvo::json
