// Memory for the few buffers of a run that grow large: a body printed for
// scripts, a table with a row per request. On these machines the first touch
// of a 4 KiB page costs far more than the bytes it holds, while a mapping
// advised for transparent huge pages is backed 2 MiB at a time; glibc's
// malloc maps large blocks with small pages (its huge-page tunable cannot be
// set from inside the process). So the buffers known to grow large ask for
// this memory by name, and everything else stays with malloc. Every mapping
// the program makes is made here.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace sorvo::memory {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// What a mapping of `bytes` spans: whole pages, and whole huge pages once it
// spans one, so the kernel can back all of it with them.
std::size_t mappingSize(std::size_t bytes) noexcept;

// `bytes` of zeroed memory in a mapping of its own: whole pages, and from
// kHugePage on whole huge pages, starting on one and advised for transparent
// huge pages. Nullptr when it cannot be had. Give it back with unmapBlock and
// the same size.
void* mapBlock(std::size_t bytes) noexcept;
void unmapBlock(void* p, std::size_t bytes) noexcept;

// Makes the block `p` of `oldBytes` (from mapBlock or resizeBlock) hold
// `bytes`: the kernel moves its pages to a new place when they do not fit
// where they are, so nothing is copied and nothing touched twice, and the
// contents stay. Nullptr, with the block unchanged, when it cannot be had.
void* resizeBlock(void* p, std::size_t oldBytes, std::size_t bytes) noexcept;

// A memory resource for containers that may grow large: a block of at least
// kHugePage bytes gets a mapping of its own (mapBlock) that is unmapped as
// soon as the block is freed; smaller blocks come from `upstream`. It holds
// no state besides `upstream`, so a block may be freed on any thread, and a
// forked child finds nothing half-locked. Throws std::bad_alloc when memory
// cannot be had, as every memory resource does.
class LargeBlockResource final : public std::pmr::memory_resource {
 public:
  explicit LargeBlockResource(
      std::pmr::memory_resource* upstream = std::pmr::new_delete_resource()) noexcept
      : m_upstream(upstream) {}

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;

  std::pmr::memory_resource* m_upstream;
};

// The process's LargeBlockResource over operator new. Never destroyed, so
// containers that outlive main() may still free into it.
std::pmr::memory_resource* largeBlocks() noexcept;

}  // namespace sorvo::memory
