// Stable storage for texts made while reading a document (strings whose
// escapes had to be undone). Memory comes in chunks that never move, so the
// views handed out stay valid for the arena's lifetime.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace sorvo::json {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(Arena&& other) noexcept;
  Arena& operator=(Arena&& other) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `n` bytes that stay put until the arena goes; nullptr when memory cannot
  // be had.
  char* allocate(std::size_t n) noexcept;
  // Gives back the unused tail of the last allocation of `allocated` bytes, of
  // which only `used` were needed.
  void shrinkLast(char* p, std::size_t allocated, std::size_t used) noexcept;
  // Takes back everything handed out, keeping the first chunk for reuse: for
  // texts needed only while one element of a list is looked at.
  void reset() noexcept;

 private:
  struct Chunk {
    char* data;
    std::size_t size;
  };
  void release() noexcept;

  std::vector<Chunk> m_chunks;
  char* m_next = nullptr;
  std::size_t m_left = 0;
};

}  // namespace sorvo::json
