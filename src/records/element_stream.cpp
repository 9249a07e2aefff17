#include "records/element_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "json/buffer.hpp"
#include "records/element.hpp"

namespace sorvo::records::detail {
namespace {

// Elements go to the reading thread in runs of about this many bytes: few
// enough hand-overs to cost nothing, few enough bytes to stay in the cache.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
// Runs waiting for the reading thread; the caller waits when there are more.
constexpr std::size_t kMaxQueued = 4;

}  // namespace

ElementStream::ElementStream(MakeReader makeReader, ReadWhole readWhole)
    : m_makeReader(std::move(makeReader)), m_readWhole(std::move(readWhole)) {}

ElementStream::~ElementStream() {
  // Cut short (the body broke off): the elements still queued are not read.
  m_failed.store(true);
  stopWorkers();
}

void ElementStream::fail(errors::Error error) {
  if (!m_callerFailure) m_callerFailure = std::move(error);
  m_state = State::Failed;
  m_ranges.clear();
  m_pending = json::Buffer{};
}

void ElementStream::feed(std::string_view piece) noexcept {
  if (piece.empty() || m_state == State::Failed) return;
  m_fedAny = true;
  // Once an element failed to read, the rest changes nothing.
  if (m_failed.load(std::memory_order_relaxed)) return;
  // Broken: the framer has said what is wrong, the rest is not needed.
  if (m_state == State::Broken) return;
  try {
    if (!m_pending.append(piece.data(), piece.size())) {
      fail(errors::fromErrno(ENOMEM, "read body"));
      return;
    }
    if (m_state == State::Whole) return;
    process(false);
    settle(false);
  } catch (...) {
    // Only memory can run out in here.
    fail(errors::fromErrno(ENOMEM, "read body"));
  }
}

// Collects the complete elements that the bytes in m_pending hold so far;
// with `last`, no more bytes follow.
void ElementStream::process(bool last) {
  ArrayFramer::Range element;
  for (;;) {
    switch (m_framer.next(m_pending.data(), m_pending.size(), last, element)) {
      case ArrayFramer::Step::Element:
        m_ranges.emplace_back(element.begin, element.end);
        break;
      case ArrayFramer::Step::NeedMore:
      case ArrayFramer::Step::Done:
        return;
      case ArrayFramer::Step::NotArray:
        m_state = State::Whole;
        return;
      case ArrayFramer::Step::Broken:
        m_state = State::Broken;
        return;
    }
  }
}

// After the framing has looked at the bytes: hands the complete elements on
// once there are enough of them (or `last`), else forgets what is used up.
void ElementStream::settle(bool last) {
  if (m_state == State::Whole || m_state == State::Failed) return;
  const std::size_t keep = m_framer.keepFrom();
  if (!m_ranges.empty() && (last || m_state == State::Broken || m_pending.size() >= kBatchBytes)) {
    handOn(keep);
    return;
  }
  if (m_ranges.empty()) {
    m_pending.dropFront(keep);
    m_framer.dropped(keep);
  }
}

// Gives the buffer with its complete elements to the reading thread; the
// bytes from `keep` on move to a fresh buffer and stay.
void ElementStream::handOn(std::size_t keep) {
  json::Buffer next;
  {
    std::lock_guard lock(m_mutex);
    if (!m_spare.empty()) {
      next = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  next.clear();
  if (!next.append(m_pending.data() + keep, m_pending.size() - keep)) {
    fail(errors::fromErrno(ENOMEM, "read body"));
    return;
  }
  Batch batch{std::move(m_pending), std::move(m_ranges), m_nextBatch++};
  m_ranges = {};
  m_pending = std::move(next);
  m_framer.dropped(keep);

  startWorkers();
  if (m_workers.empty()) {
    // No thread to be had: read here, on the caller's.
    readHere(batch);
    return;
  }
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] {
    return m_queue.size() < kMaxQueued || m_failed.load(std::memory_order_relaxed);
  });
  m_queue.push_back(std::move(batch));
  lock.unlock();
  m_changed.notify_all();
}

// One reading thread per processor, at most four: reading the elements is
// most of the work, and the runs need not wait for each other.
void ElementStream::startWorkers() {
  if (m_workersTried) return;
  m_workersTried = true;
  const unsigned processors = std::thread::hardware_concurrency();
  const unsigned count = std::clamp(processors, 1u, 4u);
  for (unsigned k = 0; k < count; ++k) {
    try {
      m_readers.push_back(m_makeReader());
      ElementReader& reader = *m_readers.back();
      m_workers.emplace_back([this, &reader] { workerLoop(reader); });
    } catch (...) {
      // Fewer threads, or none: the caller's thread reads then.
      if (m_readers.size() > m_workers.size()) m_readers.pop_back();
      break;
    }
  }
}

// Reads the elements of `batch` in order, and hands them on when it is the
// batch's turn; the failure of the first element that did not read.
std::optional<errors::Error> ElementStream::readBatch(ElementReader& reader, const Batch& batch) {
  std::optional<errors::Error> failure;
  try {
    if (batch.number < m_firstFailed.load(std::memory_order_relaxed)) {
      for (const auto& [begin, end] : batch.elements) {
        const std::string_view bytes(batch.bytes.data() + begin, end - begin);
        if (errors::Status st = reader.read(bytes); !st.ok()) {
          failure = st.error();
          break;
        }
      }
    }
  } catch (...) {
    failure = errors::fromErrno(ENOMEM, "read body");
  }
  if (failure) {
    // Runs after this one need not be read; runs before it still are.
    std::size_t first = m_firstFailed.load();
    while (batch.number < first && !m_firstFailed.compare_exchange_weak(first, batch.number)) {
    }
  }
  return failure;
}

// Reads and hands on the elements of `batch` on the caller's thread.
void ElementStream::readHere(const Batch& batch) {
  if (m_failed.load()) return;
  std::optional<errors::Error> failure;
  try {
    if (m_readers.empty()) m_readers.push_back(m_makeReader());
    ElementReader& reader = *m_readers.front();
    failure = readBatch(reader, batch);
    try {
      reader.deliver();
    } catch (...) {
      reader.discard();
      throw;
    }
  } catch (...) {
    if (!failure) failure = errors::fromErrno(ENOMEM, "read body");
  }
  if (failure) {
    m_failure = std::move(failure);
    m_failed.store(true);
  }
}

void ElementStream::workerLoop(ElementReader& reader) {
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return !m_queue.empty() || m_ending; });
      if (m_queue.empty()) return;
      batch = std::move(m_queue.front());
      m_queue.pop_front();
    }
    m_changed.notify_all();
    std::optional<errors::Error> failure;
    if (!m_failed.load(std::memory_order_relaxed)) failure = readBatch(reader, batch);
    {
      // The runs before this one go on first.
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_nextDelivery == batch.number; });
    }
    // Only the thread whose turn it is gets here: no lock needed.
    if (m_failed.load(std::memory_order_relaxed)) {
      reader.discard();
    } else {
      try {
        reader.deliver();
      } catch (...) {
        if (!failure) failure = errors::fromErrno(ENOMEM, "read body");
        reader.discard();
      }
      if (failure) {
        m_failure = std::move(failure);
        m_failed.store(true);
      }
    }
    batch.bytes.clear();
    {
      std::lock_guard lock(m_mutex);
      ++m_nextDelivery;
      try {
        m_spare.push_back(std::move(batch.bytes));
      } catch (...) {
        // Without room to keep it, the buffer simply goes.
      }
    }
    m_changed.notify_all();
  }
}

void ElementStream::stopWorkers() {
  if (m_workers.empty()) return;
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_changed.notify_all();
  for (std::thread& t : m_workers) t.join();
  m_workers.clear();
}

errors::Status ElementStream::finish() {
  // The body has ended: a list still open is broken.
  if (m_state == State::Framing && m_fedAny) process(true);
  // The last complete elements: read here when there were too few for a
  // thread, else by the thread like the others.
  if (m_state != State::Failed && !m_ranges.empty()) {
    if (!m_workers.empty()) {
      settle(true);
    } else {
      const Batch batch{std::move(m_pending), std::move(m_ranges), m_nextBatch++};
      m_ranges = {};
      m_pending = json::Buffer{};
      readHere(batch);
    }
  }
  stopWorkers();
  // An element that failed lies before anything the framing found later.
  if (m_failure) return *m_failure;
  if (m_callerFailure) return *m_callerFailure;

  switch (m_state) {
    case State::Framing:
      // Nothing fed is an absent list; otherwise the list closed.
      return {};
    case State::Whole:
      return m_readWhole(m_pending.view());
    case State::Broken:
      return m_framer.failure();
    case State::Failed:
      break;
  }
  return errors::fromErrno(ENOMEM, "read body");
}

}  // namespace sorvo::records::detail
