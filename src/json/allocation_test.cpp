#include "json/allocation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sorvo::json {
namespace {

// Blocks made inside the arena outlive it, keep their contents while other
// blocks come and go, and may be freed from any thread, across chunk
// boundaries (64 MB of blocks fill more than one chunk).
TEST(DecodeArena, BlocksOutliveTheScopeAndFreeFromAnyThread) {
  constexpr int kBlocks = 200000;
  std::vector<std::unique_ptr<std::string>> blocks;
  blocks.reserve(kBlocks);
  {
    DecodeArena arena;
    for (int i = 0; i < kBlocks; ++i) {
      auto s = std::make_unique<std::string>(300, static_cast<char>('a' + i % 26));
      blocks.push_back(std::move(s));
    }
    {
      DecodeArena nested;
      auto extra = std::make_unique<std::vector<int>>(1000, 7);
      EXPECT_EQ(extra->back(), 7);
    }
  }
  for (int i = 0; i < kBlocks; i += 997) {
    ASSERT_EQ(blocks[i]->size(), 300u);
    ASSERT_EQ((*blocks[i])[299], static_cast<char>('a' + i % 26));
  }
  std::thread other([&] {
    for (int i = 0; i < kBlocks; i += 2) blocks[i].reset();
  });
  other.join();
  for (int i = 1; i < kBlocks; i += 2) blocks[i].reset();
  // Allocation goes on as usual afterwards.
  auto after = std::make_unique<std::string>(1 << 10, 'z');
  EXPECT_EQ(after->back(), 'z');
}

}  // namespace
}  // namespace sorvo::json
