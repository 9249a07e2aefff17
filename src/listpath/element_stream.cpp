#include "listpath/element_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "json/buffer.hpp"

namespace sorvo::listpath::detail {
namespace {

// Elements go to the reading thread in runs of about this many bytes: few
// enough hand-overs to cost nothing, few enough bytes to stay in the cache.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
// Runs waiting for the reading thread; the caller waits when there are more.
constexpr std::size_t kMaxQueued = 4;

}  // namespace

ElementStream::ElementStream(MakeReader makeReader, ReadWhole readWhole, Holding holding,
                             std::size_t bodyReserve)
    : m_makeReader(std::move(makeReader)), m_readWhole(std::move(readWhole)), m_holding(holding) {
  // Without the room the buffer grows as it fills, waiting for the readers.
  if (m_holding == Holding::Body) static_cast<void>(m_pending.reserve(bodyReserve));
}

ElementStream::~ElementStream() {
  // Cut short (the body broke off): the elements still queued are not read.
  m_failed.store(true);
  stopWorkers();
}

void ElementStream::fail(errors::Error error) {
  // The readers may still be reading the body where it lies.
  if (m_holding == Holding::Body) waitForReaders();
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
    // Growing may move the buffer: the runs handed on are read where it lies now.
    if (m_holding == Holding::Body && piece.size() > m_pending.capacity() - m_pending.size()) {
      waitForReaders();
    }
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
  if (m_holding == Holding::Body) {
    handOnInPlace(last || m_state == State::Broken);
    return;
  }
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
  batch.base = batch.bytes.data();
  m_ranges = {};
  m_pending = std::move(next);
  m_framer.dropped(keep);
  dispatch(std::move(batch), true);
}

// Queues a run for the reading threads, started when `withThreads`; with no
// thread to be had it is read here, on the caller's.
void ElementStream::dispatch(Batch batch, bool withThreads) {
  if (withThreads) startWorkers();
  if (m_workers.empty()) {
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

// Holding::Body: hands on the complete elements once they hold a run's
// worth of bytes (or `final`: no byte will be added). An element goes only
// once the reader's padding behind it has arrived too, so no byte a reader
// may look at is written while it reads.
void ElementStream::handOnInPlace(bool final) {
  std::size_t ready = m_ranges.size();
  if (!final) {
    const std::size_t arrived = m_pending.size();
    while (ready > 0 && m_ranges[ready - 1].second + json::kPadding > arrived) --ready;
    if (ready == 0 || m_ranges[ready - 1].second - m_handedTo < kBatchBytes) return;
  }
  if (ready == 0) return;
  Batch batch;
  batch.elements.assign(m_ranges.begin(), m_ranges.begin() + static_cast<std::ptrdiff_t>(ready));
  batch.number = m_nextBatch++;
  batch.base = m_pending.data();
  m_ranges.erase(m_ranges.begin(), m_ranges.begin() + static_cast<std::ptrdiff_t>(ready));
  m_handedTo = batch.elements.back().second;

  // A list short enough to end in its first run is read on the caller's thread.
  const bool shortList = final && m_workers.empty() && batch.number == 0;
  dispatch(std::move(batch), !shortList);
}

// Until every run handed on has been read and handed on by its reader.
void ElementStream::waitForReaders() {
  if (m_workers.empty()) return;
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_nextDelivery == m_nextBatch; });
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
        const std::string_view bytes(batch.base + begin, end - begin);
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
  // Counted like a thread's run, so that the runs delivered always catch
  // up with the runs handed on, whoever read them: a thread started after
  // a run read here would otherwise wait for a turn that never comes, and
  // waitForReaders for ever.
  struct Counted {
    ElementStream& stream;
    ~Counted() {
      std::lock_guard lock(stream.m_mutex);
      ++stream.m_nextDelivery;
    }
  } counted{*this};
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
    // Only the thread whose turn it is gets here, so what follows needs no
    // lock: the worker before it raised m_nextDelivery under m_mutex after
    // its deliver(), and this one saw the new value under m_mutex, so that
    // deliver(), its writes to m_failure and whatever `each` touched all
    // happen before this one's. The caller reads m_failure only after
    // join(), and m_failed is atomic because the caller polls it meanwhile.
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
        if (batch.bytes.data() != nullptr) m_spare.push_back(std::move(batch.bytes));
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
    if (!m_workers.empty() || m_holding == Holding::Body) {
      settle(true);
    } else {
      Batch batch{std::move(m_pending), std::move(m_ranges), m_nextBatch++};
      batch.base = batch.bytes.data();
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

}  // namespace sorvo::listpath::detail
