// Where the program's C++ allocations go while large documents are read.
#pragma once

namespace sorvo::json {

// While an instance lives, the calling thread's small allocations come from
// chunks on huge pages by bumping a pointer (see large_blocks.cpp): for
// building the many small lists of a large document's records. Blocks stay
// valid after the scope ends and are freed as usual, from any thread. In
// sanitizer builds it does nothing.
class DecodeArena {
 public:
  DecodeArena();
  ~DecodeArena();
  DecodeArena(const DecodeArena&) = delete;
  DecodeArena& operator=(const DecodeArena&) = delete;
};

}  // namespace sorvo::json
