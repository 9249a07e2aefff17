// The machinery under ListReader: a JSON array that arrives in pieces is cut
// into its elements on the caller's thread, and the elements are read on a
// thread of their own, so reading overlaps the arrival of the next pieces.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "json/buffer.hpp"

namespace sorvo::records::detail {

class ElementStream {
 public:
  // Reads one element: its bytes, followed by at least json::kPadding
  // readable bytes. Called one element at a time, in order, on the reading
  // thread (or on the caller's, for a list too short to be worth one).
  using ReadElement = std::function<errors::Status(std::string_view bytes)>;
  // Reads the whole document when it is not an array framed plainly: its
  // result is the stream's result.
  using ReadWhole = std::function<errors::Status(std::string_view bytes)>;

  ElementStream(ReadElement readElement, ReadWhole readWhole);
  ~ElementStream();
  ElementStream(const ElementStream&) = delete;
  ElementStream& operator=(const ElementStream&) = delete;

  void feed(std::string_view piece) noexcept;
  errors::Status finish();

 private:
  enum class State { Start, First, Next, InElement, After, Whole, Broken, Failed };
  using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) in a buffer
  // Complete elements and the buffer they lie in.
  struct Batch {
    json::Buffer bytes;
    std::vector<Range> elements;
  };

  void process();
  bool findElementEnd();
  void breakAt(std::size_t from, std::string_view prefix);
  void settle(bool last);
  bool handOn(std::size_t keep);
  void fail(errors::Error error);
  bool readBatch(const Batch& batch);
  void workerLoop();
  void stopWorker();

  ReadElement m_readElement;
  ReadWhole m_readWhole;

  // The caller's side: the framing.
  State m_state = State::Start;
  bool m_fedAny = false;
  json::Buffer m_pending;      // bytes not yet handed on or used up
  std::vector<Range> m_ranges;  // complete elements in m_pending, not yet handed on
  std::size_t m_pos = 0;
  std::size_t m_elementStart = 0;
  int m_depth = 0;
  bool m_inString = false;
  std::uint64_t m_escaped = 0;  // 1 when the byte at m_pos is escaped
  std::string_view m_brokenPrefix;
  std::optional<errors::Error> m_callerFailure;

  // The reading thread and what it shares with the caller.
  std::thread m_worker;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Batch> m_queue;
  std::vector<json::Buffer> m_spare;  // read buffers, for reuse
  bool m_ending = false;
  std::atomic<bool> m_failed{false};
  std::optional<errors::Error> m_failure;  // the first element that did not read
};

}  // namespace sorvo::records::detail
