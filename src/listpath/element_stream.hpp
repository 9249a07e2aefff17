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
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "json/buffer.hpp"
#include "records/array_framer.hpp"

namespace sorvo::listpath::detail {

using records::detail::ArrayFramer;

// Reads runs of elements and hands them on. Each reading thread has one.
class ElementReader {
 public:
  virtual ~ElementReader() = default;
  // Reads one element: its bytes, followed by at least json::kPadding
  // readable bytes that stay put until deliver() or discard().
  virtual errors::Status read(std::string_view bytes) = 0;
  // Hands on every element read since the last deliver() or discard(), in
  // order. The stream calls it for one reader at a time, runs in order.
  virtual void deliver() = 0;
  // Forgets the elements read since the last deliver() or discard().
  virtual void discard() = 0;
};

// Address space taken at once for a body held whole, so that the elements
// handed on are not moved while the rest arrives. Pages are only used as
// they fill; a longer body waits for the readers before the buffer grows.
inline constexpr std::size_t kBodyReserve = std::size_t{1} << 30;

class ElementStream {
 public:
  // Runs: each run of elements goes to its reading thread with a copy of its
  // bytes, and only the element not yet complete stays: a list read while
  // it arrives is never held whole. Body: the whole body stays in one
  // buffer and the elements are read where they lie, for a caller that
  // prints the body once it has been checked.
  enum class Holding { Runs, Body };

  using MakeReader = std::function<std::unique_ptr<ElementReader>()>;
  // Reads the whole document when it is not an array at all (null, an
  // object, not JSON): its result is the stream's result.
  using ReadWhole = std::function<errors::Status(std::string_view bytes)>;

  // `makeReader` is called once per reading thread (and once more when the
  // caller's thread reads a list too short to be worth a thread).
  ElementStream(MakeReader makeReader, ReadWhole readWhole, Holding holding = Holding::Runs,
                std::size_t bodyReserve = kBodyReserve);
  ~ElementStream();
  ElementStream(const ElementStream&) = delete;
  ElementStream& operator=(const ElementStream&) = delete;

  void feed(std::string_view piece) noexcept;
  errors::Status finish();
  // Holding::Body, after finish(): the body as it arrived (empty after a
  // failure of memory).
  json::Buffer takeBody() { return std::move(m_pending); }

 private:
  // Framing: the framer cuts the list; Whole: the document is no list and
  // is read whole at the end; Broken: the framing is not a list's; Failed:
  // the caller's side failed (memory).
  enum class State { Framing, Whole, Broken, Failed };
  using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) in a buffer
  // Complete elements and the buffer they lie in.
  struct Batch {
    json::Buffer bytes;  // Holding::Runs: the run's own bytes
    std::vector<Range> elements;
    std::size_t number = 0;      // runs are handed on, and their elements on, in this order
    const char* base = nullptr;  // where the ranges' offsets count from
  };

  void process(bool last);
  void settle(bool last);
  void handOn(std::size_t keep);
  void handOnInPlace(bool last);
  void dispatch(Batch batch, bool withThreads);
  void waitForReaders();
  void fail(errors::Error error);
  void startWorkers();
  std::optional<errors::Error> readBatch(ElementReader& reader, const Batch& batch);
  void readHere(const Batch& batch);
  void workerLoop(ElementReader& reader);
  void stopWorkers();

  MakeReader m_makeReader;
  ReadWhole m_readWhole;
  Holding m_holding;

  // The caller's side: the framing.
  State m_state = State::Framing;
  bool m_fedAny = false;
  ArrayFramer m_framer;         // its positions are offsets into m_pending
  json::Buffer m_pending;       // bytes not yet handed on or used up; Holding::Body: all
  std::vector<Range> m_ranges;  // complete elements in m_pending, not yet handed on
  std::size_t m_handedTo = 0;   // Holding::Body: the end of the last run handed on
  std::optional<errors::Error> m_callerFailure;

  // The reading threads and what they share with the caller. Runs are read
  // in parallel; their elements are handed on one run at a time, in order.
  std::vector<std::thread> m_workers;
  std::vector<std::unique_ptr<ElementReader>> m_readers;  // one per thread
  bool m_workersTried = false;
  std::size_t m_nextBatch = 0;  // the number of the next run handed on
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Batch> m_queue;
  std::vector<json::Buffer> m_spare;  // read buffers, for reuse
  bool m_ending = false;
  std::size_t m_nextDelivery = 0;  // the run whose elements go on next
  // The first run with an element that did not read: later runs need no reading.
  std::atomic<std::size_t> m_firstFailed{static_cast<std::size_t>(-1)};
  std::atomic<bool> m_failed{false};       // a failure has been handed on: the rest goes unread
  std::optional<errors::Error> m_failure;  // the first element that did not read
};

}  // namespace sorvo::listpath::detail
