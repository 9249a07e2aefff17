#include "records/element_stream.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/buffer.hpp"
#include "records/element.hpp"

namespace sorvo::records::detail {
namespace {

// Elements go to the reading thread in runs of about this many bytes: few
// enough hand-overs to cost nothing, few enough bytes to stay in the cache.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
// Runs waiting for the reading thread; the caller waits when there are more.
constexpr std::size_t kMaxQueued = 4;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Where the quotes, backslashes and the bytes that frame an element
// ('{', '}', '[', ']', ',') lie in 64 bytes: one bit per byte.
struct BlockMasks {
  std::uint64_t quotes = 0;
  std::uint64_t backslashes = 0;
  std::uint64_t framing = 0;
};

#if defined(__SSE2__)
BlockMasks classify(const char* p) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i comma = _mm_set1_epi8(',');
  // '[' and ']' differ from '{' and '}' only in the 0x20 bit.
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  BlockMasks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, lower);
    const __m128i framing = _mm_or_si128(
        _mm_cmpeq_epi8(v, comma),
        _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
    const auto bits = [](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x)));
    };
    m.quotes |= bits(_mm_cmpeq_epi8(v, quote)) << (16 * k);
    m.backslashes |= bits(_mm_cmpeq_epi8(v, backslash)) << (16 * k);
    m.framing |= bits(framing) << (16 * k);
  }
  return m;
}
#else
BlockMasks classify(const char* p) {
  BlockMasks m;
  for (int k = 0; k < 64; ++k) {
    const char c = p[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (c == '"') m.quotes |= bit;
    if (c == '\\') m.backslashes |= bit;
    if (c == ',' || c == '{' || c == '}' || c == '[' || c == ']') m.framing |= bit;
  }
  return m;
}
#endif

// Bit k of the result is the parity of bits 0 to k of `x`: applied to the
// quotes, it marks the bytes from an opening quote up to its closing one.
std::uint64_t prefixXor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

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
  try {
    if (!m_pending.append(piece.data(), piece.size())) {
      fail(errors::fromErrno(ENOMEM, "read body"));
      return;
    }
    if (m_state == State::Whole || m_state == State::Broken) return;
    process();
    settle(false);
  } catch (...) {
    // Only memory can run out in here.
    fail(errors::fromErrno(ENOMEM, "read body"));
  }
}

void ElementStream::process() {
  const char* s = m_pending.data();
  const std::size_t n = m_pending.size();
  for (;;) {
    switch (m_state) {
      case State::Start:
      case State::First:
      case State::Next:
      case State::After: {
        while (m_pos < n && isSpace(s[m_pos])) ++m_pos;
        if (m_pos == n) return;
        const char c = s[m_pos];
        if (m_state == State::Start) {
          if (c != '[') {
            // null, or not a list at all: the whole-document decoder says which.
            m_state = State::Whole;
            return;
          }
          ++m_pos;
          m_state = State::First;
        } else if (m_state == State::After) {
          // Only white space may follow the list.
          breakAt(m_pos, "[]");
          return;
        } else if (m_state == State::First && c == ']') {
          ++m_pos;
          m_state = State::After;
        } else {
          m_elementStart = m_pos;
          m_depth = 0;
          m_inString = false;
          m_escaped = 0;
          m_state = State::InElement;
        }
        break;
      }
      case State::InElement: {
        if (!findElementEnd()) return;
        std::size_t end = m_pos;
        while (end > m_elementStart && isSpace(s[end - 1])) --end;
        if (end == m_elementStart) {  // "[,", ",,", ",]"
          breakAt(m_elementStart, "[");
          return;
        }
        m_ranges.emplace_back(m_elementStart, end);
        m_state = s[m_pos] == ']' ? State::After : State::Next;
        ++m_pos;
        break;
      }
      case State::Whole:
      case State::Broken:
      case State::Failed:
        return;
    }
  }
}

// The bytes of a block that a backslash escapes, given the backslashes and
// whether the block's first byte is escaped (`carry`, 0 or 1); `carry` becomes
// whether the byte after the block is. Runs of backslashes are paired off
// without a loop: a run's first backslash escapes the second, and so on.
std::uint64_t escapedBytes(std::uint64_t backslashes, std::uint64_t& carry) {
  if (backslashes == 0) {
    const std::uint64_t escaped = carry;
    carry = 0;
    return escaped;
  }
  constexpr std::uint64_t kEven = 0x5555555555555555ULL;
  backslashes &= ~carry;
  const std::uint64_t followsBackslash = backslashes << 1 | carry;
  const std::uint64_t oddRunStarts = backslashes & ~kEven & ~followsBackslash;
  std::uint64_t evenRuns = 0;
  carry = __builtin_add_overflow(oddRunStarts, backslashes, &evenRuns) ? 1 : 0;
  return (kEven ^ (evenRuns << 1)) & followsBackslash;
}

// Moves m_pos to the "," or "]" that ends the element at depth 0, keeping
// the string, escape and nesting state when the bytes run out first (false).
//
// The bytes are looked at 64 at a time: the quotes that no backslash escapes
// tell which bytes are inside texts, and only the framing bytes outside
// texts need a look of their own (a few per element instead of one per
// byte). Reading a block may pass the end of the bytes by up to 63: the
// buffer's padding is there.
bool ElementStream::findElementEnd() {
  const char* s = m_pending.data();
  const std::size_t n = m_pending.size();
  std::size_t i = m_pos;
  std::uint64_t carry = m_escaped;
  while (i < n) {
    const std::size_t left = n - i;
    const std::uint64_t valid = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    const BlockMasks m = classify(s + i);
    const std::uint64_t escaped = escapedBytes(m.backslashes & valid, carry);
    // In a block cut short, the byte after its end is the next one to look at.
    if (left < 64) carry = (escaped >> left) & 1;
    const std::uint64_t quotes = m.quotes & valid & ~escaped;
    const std::uint64_t inside = prefixXor(quotes) ^ (m_inString ? ~std::uint64_t{0} : 0);
    for (std::uint64_t events = m.framing & ~inside & valid; events != 0; events &= events - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(events));
      const char c = s[at];
      if (c == '{' || c == '[') {
        ++m_depth;
      } else if ((c == '}' || c == ']') && m_depth > 0) {
        --m_depth;
      } else {  // a comma, or the bracket that closes the list
        if (c == ',' && m_depth > 0) continue;
        m_pos = at;
        m_inString = false;
        m_escaped = 0;
        return true;
      }
    }
    if (std::popcount(quotes) % 2 != 0) m_inString = !m_inString;
    i += left >= 64 ? 64 : left;
  }
  m_pos = n;
  m_escaped = carry;
  return false;
}

// The framing is not that of a plain array. The failure text comes from
// reading the rest, from `from` on, behind `prefix`, once it has all arrived.
void ElementStream::breakAt(std::size_t from, std::string_view prefix) {
  m_pos = from;
  m_brokenPrefix = prefix;
  m_state = State::Broken;
}

// After the framing has looked at the bytes: hands the complete elements on
// once there are enough of them (or `last`), else forgets what is used up.
void ElementStream::settle(bool last) {
  if (m_state == State::Whole || m_state == State::Failed) return;
  const std::size_t keep = m_state == State::InElement ? m_elementStart : m_pos;
  if (!m_ranges.empty() && (last || m_state == State::Broken || m_pending.size() >= kBatchBytes)) {
    handOn(keep);
    return;
  }
  if (m_ranges.empty()) {
    m_pending.dropFront(keep);
    shiftPositions(keep);
  }
}

// The scan's positions after the first `keep` bytes of m_pending are gone.
void ElementStream::shiftPositions(std::size_t keep) {
  m_pos -= keep;
  m_elementStart -= std::min(m_elementStart, keep);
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
  shiftPositions(keep);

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
  switch (m_state) {
    case State::First:
    case State::Next:
      // The body ended inside the list.
      breakAt(m_pos, "[");
      break;
    case State::InElement:
      breakAt(m_elementStart, "[");
      break;
    default:
      break;
  }
  // The last complete elements: read here when there were too few for a
  // thread, else by the thread like the others.
  if (m_state != State::Failed && !m_ranges.empty()) {
    if (!m_workers.empty()) {
      settle(true);
    } else {
      const Batch batch{std::move(m_pending), std::move(m_ranges), m_nextBatch++};
      m_ranges = {};
      readHere(batch);
      m_pending = json::Buffer{};
      const std::size_t keep = std::min(m_pos, batch.bytes.size());
      if (!m_pending.append(batch.bytes.data() + keep, batch.bytes.size() - keep)) {
        fail(errors::fromErrno(ENOMEM, "read body"));
      }
      m_pos = 0;
    }
  }
  stopWorkers();
  // An element that failed lies before anything the framing found later.
  if (m_failure) return *m_failure;
  if (m_callerFailure) return *m_callerFailure;

  switch (m_state) {
    case State::Start:
      if (!m_fedAny) return {};
      return syntaxError("unexpected end of JSON input");
    case State::After:
      return {};
    case State::Whole:
      return m_readWhole(m_pending.view());
    default:
      break;
  }
  // Broken: the rest behind its prefix, read as a whole, says what is wrong.
  json::Buffer rest;
  const std::string_view tail = m_pending.view().substr(std::min(m_pos, m_pending.size()));
  if (!rest.append(m_brokenPrefix.data(), m_brokenPrefix.size()) ||
      !rest.append(tail.data(), tail.size())) {
    return errors::fromErrno(ENOMEM, "read body");
  }
  m_pending = json::Buffer{};
  if (errors::Status st = m_readWhole(rest.view()); !st.ok()) return st;
  return syntaxError("invalid syntax");
}

}  // namespace sorvo::records::detail
