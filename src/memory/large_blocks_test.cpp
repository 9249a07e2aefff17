#include "memory/large_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory_resource>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sorvo::memory {
namespace {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  bool hugeAdvised = false;  // "hg" among the VmFlags
};

// The process's mappings, from /proc/self/smaps.
std::vector<Mapping> mappings() {
  std::vector<Mapping> out;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (!out.empty()) out.back().hugeAdvised = (line + " ").find(" hg ") != std::string::npos;
      continue;
    }
    std::istringstream fields(line);
    std::string range;
    fields >> range;
    const auto dash = range.find('-');
    if (dash == std::string::npos || range.find(':') != std::string::npos) continue;
    try {
      out.push_back({std::stoull(range.substr(0, dash), nullptr, 16),
                     std::stoull(range.substr(dash + 1), nullptr, 16), false});
    } catch (...) {
    }
  }
  return out;
}

std::optional<Mapping> mappingAt(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  for (const Mapping& m : mappings()) {
    if (m.start <= at && at < m.end) return m;
  }
  return std::nullopt;
}

std::size_t hugeAdvisedMappings() {
  std::size_t n = 0;
  for (const Mapping& m : mappings()) n += m.hugeAdvised;
  return n;
}

// Counts what reaches the upstream resource.
class CountingResource final : public std::pmr::memory_resource {
 public:
  int allocations = 0;
  int deallocations = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    ++allocations;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    ++deallocations;
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

// A large block is a mapping of its own, of whole huge pages starting on one
// and advised for them, zeroed, and gone once the block is freed; its size
// is rounded the same way both times, odd sizes included.
TEST(LargeBlockResource, LargeBlocksAreMappingsOfTheirOwnUntilFreed) {
  struct Case {
    std::size_t bytes;
    std::size_t mapped;
  };
  const Case cases[] = {
      {kHugePage, kHugePage},
      {kHugePage + 1, 2 * kHugePage},
      {5 * kHugePage - 3, 5 * kHugePage},
  };
  LargeBlockResource resource;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto* p = static_cast<unsigned char*>(resource.allocate(c.bytes, 8));
    EXPECT_EQ(p[0] | p[c.bytes - 1], 0);
    p[0] = p[c.bytes - 1] = 1;
    const auto mapping = mappingAt(p);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->start, reinterpret_cast<std::uintptr_t>(p));
    EXPECT_EQ(mapping->start % kHugePage, 0u);
    EXPECT_EQ(mapping->end - mapping->start, c.mapped);
    EXPECT_TRUE(mapping->hugeAdvised);
    resource.deallocate(p, c.bytes, 8);
    EXPECT_FALSE(mappingAt(p)) << "the block is still mapped after it was freed";
  }
}

// A block grown past what its pages hold keeps its contents and becomes
// one mapping of the new size, advised for huge pages once it spans one;
// growing it past what can be had fails and leaves it as it was.
TEST(ResizeBlock, GrowsInPlaceOrByMovingItsPagesAndKeepsItsContents) {
  const std::size_t sizes[] = {100, 3 * kHugePage + 5, 64 * kHugePage};
  auto* p = static_cast<unsigned char*>(mapBlock(10));
  ASSERT_NE(p, nullptr);
  p[0] = 7;
  p[9] = 9;
  std::size_t bytes = 10;
  for (const std::size_t next : sizes) {
    SCOPED_TRACE(next);
    auto* q = static_cast<unsigned char*>(resizeBlock(p, bytes, next));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[9], 9);
    EXPECT_EQ(q[next - 1], 0);
    const auto mapping = mappingAt(q);
    ASSERT_TRUE(mapping);
    // (Small pages may merge with a neighbouring mapping of the same kind.)
    if (next >= kHugePage) {
      EXPECT_EQ(mapping->end - reinterpret_cast<std::uintptr_t>(q), mappingSize(next));
      EXPECT_TRUE(mapping->hugeAdvised);
    }
    p = q;
    bytes = next;
  }
  EXPECT_EQ(resizeBlock(p, bytes, std::size_t{1} << 47), nullptr);
  EXPECT_EQ(p[0], 7);
  unmapBlock(p, bytes);
  EXPECT_FALSE(mappingAt(p));
}

// Blocks below a huge page, and blocks aligned more strictly than one, are
// the upstream's; nothing else reaches it.
TEST(LargeBlockResource, SmallBlocksGoUpstream) {
  CountingResource upstream;
  LargeBlockResource resource(&upstream);
  void* small = resource.allocate(100, 8);
  void* below = resource.allocate(kHugePage - 1, 16);
  void* overAligned = resource.allocate(kHugePage, 2 * kHugePage);
  void* large = resource.allocate(3 * kHugePage, 64);
  EXPECT_EQ(upstream.allocations, 3);
  resource.deallocate(small, 100, 8);
  resource.deallocate(below, kHugePage - 1, 16);
  resource.deallocate(overAligned, kHugePage, 2 * kHugePage);
  resource.deallocate(large, 3 * kHugePage, 64);
  EXPECT_EQ(upstream.deallocations, 3);
}

// Below a huge page mapBlock maps whole small pages and asks for nothing more.
TEST(LargeBlockResource, SmallMappedBlocksAreWholePages) {
  void* p = mapBlock(100);
  ASSERT_NE(p, nullptr);
  const auto mapping = mappingAt(p);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->end - mapping->start, 4096u);
  EXPECT_FALSE(mapping->hugeAdvised);
  unmapBlock(p, 100);
  EXPECT_FALSE(mappingAt(p));
  EXPECT_EQ(mapBlock(0), nullptr);
  EXPECT_EQ(mapBlock(std::size_t{1} << 62), nullptr);
}

// Containers grow on several threads at once and are destroyed on another
// one, as the list reader's threads hand their work on: every byte arrives,
// and no mapping is left behind.
TEST(LargeBlockResource, BlocksMoveBetweenThreads) {
  const std::size_t before = hugeAdvisedMappings();
  constexpr int kThreads = 4;
  constexpr std::size_t kInts = 3 * kHugePage / sizeof(int);  // grows past several huge pages
  std::vector<std::pmr::vector<int>> made;
  for (int t = 0; t < kThreads; ++t) made.emplace_back(largeBlocks());
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&made, t] {
        for (std::size_t i = 0; i < kInts; ++i) made[t].push_back(static_cast<int>(i) * t);
      });
    }
    for (auto& th : threads) th.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(made[t].size(), kInts);
    EXPECT_EQ(made[t][kInts - 1], static_cast<int>(kInts - 1) * t);
  }
  EXPECT_GE(hugeAdvisedMappings(), before + kThreads);
  // Freed on a thread that made none of them.
  std::thread([&made] { made.clear(); }).join();
  EXPECT_EQ(hugeAdvisedMappings(), before);
}

}  // namespace
}  // namespace sorvo::memory
