/*
 * Gives plug-ins a readable and writable byte stream backed by a vector. Reading, writing, seeking
 * and telling share one position, and each holds the lock for its whole operation, so concurrent
 * calls do not interleave. Write and seek refuse to take the position beyond kMaxStreamBytes. The
 * host side fills a stream with from_bytes and takes the content out with bytes.
 */
#include "vst3-host-core/com/memory_stream.hpp"

#include <cstring>
#include <limits>

namespace qz::vst3_host {

using namespace vst3;

namespace {

MemoryStream* self_of(void* p) { return com::from_primary<MemoryStream>(p); }

tresult stream_read(void* p, void* buffer, int32 n, int32* got) {
  if (buffer == nullptr || n < 0) return kInvalidArgument;
  try {
    auto& s = *self_of(p);
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return kResultFalse;
    const std::uint64_t size = s.data.size();
    // A position past the end leaves nothing to read; the plain subtraction would wrap to a huge
    // number.
    const std::uint64_t left = s.position < size ? size - s.position : 0;
    const std::uint64_t k = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), left);
    if (k > 0) std::memcpy(buffer, s.data.data() + s.position, k);
    s.position += k;
    // A short read is a success that shows only in the count: asking for 100 bytes with 30 left
    // gives 30.
    if (got != nullptr) *got = static_cast<int32>(k);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult stream_write(void* p, void* buffer, int32 n, int32* put) {
  if (buffer == nullptr || n < 0) return kInvalidArgument;
  try {
    auto& s = *self_of(p);
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return kResultFalse;
    // Returns before the resize, so an empty write at a position past the end does not extend the
    // data.
    if (n == 0) {
      if (put != nullptr) *put = 0;
      return kResultOk;
    }
    const std::uint64_t end = s.position + static_cast<std::uint64_t>(n);
    // Refused before anything changes, so data and position stay as they were.
    if (end > kMaxStreamBytes || end < s.position) return kOutOfMemory;
    if (end > s.data.size()) {
      try {
        // Growth fills with zeros: with 4 bytes of data and position 10, writing 2 bytes gives 12,
        // of which 4 to 9 are zero.
        s.data.resize(end);
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
    }
    std::memcpy(s.data.data() + s.position, buffer, static_cast<std::size_t>(n));
    s.position = end;
    if (put != nullptr) *put = n;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult stream_seek(void* p, int64 pos, int32 mode, int64* result) {
  try {
    auto& s = *self_of(p);
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return kResultFalse;
    std::int64_t base = 0;
    switch (mode) {
      case kIBSeekSet: base = 0; break;
      case kIBSeekCur: base = static_cast<std::int64_t>(s.position); break;
      case kIBSeekEnd: base = static_cast<std::int64_t>(s.data.size()); break;
      default: return kInvalidArgument;
    }
    std::int64_t target = 0;
    // Both checks come before the position is set, so a failed seek leaves it alone. From the end
    // of 100 bytes, -10 leads to 90.
    if (__builtin_add_overflow(base, pos, &target) || target < 0) return kInvalidArgument;
    if (static_cast<std::uint64_t>(target) > kMaxStreamBytes) return kOutOfMemory;
    s.position = static_cast<std::uint64_t>(target);
    if (result != nullptr) *result = target;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult stream_tell(void* p, int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  try {
    auto& s = *self_of(p);
    std::lock_guard guard(s.lock.mutex);
    if (s.lock.poisoned) return kResultFalse;
    *pos = static_cast<int64>(s.position);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

const IBStreamTable kTable{
    {[](void* p, TUID iid, void** obj) { return com::query(self_of(p), iid, obj, iid::IBStream); },
     [](void* p) { return com::add_ref(self_of(p)->count); }, [](void* p) { return com::release(self_of(p)); }},
    stream_read,
    stream_write,
    stream_seek,
    stream_tell};

}  // namespace

MemoryStream* MemoryStream::create() {
  auto* s = new MemoryStream;
  s->table = &kTable;
  return s;
}

MemoryStream* MemoryStream::from_bytes(std::span<const std::uint8_t> bytes) {
  auto* s = create();
  // The position stays 0, so the first read starts at the first byte.
  s->data.assign(bytes.begin(), bytes.end());
  return s;
}

std::vector<std::uint8_t> MemoryStream::bytes(MemoryStream& stream) {
  std::lock_guard guard(stream.lock.mutex);
  // An empty result can therefore mean a poisoned lock as well as an empty stream.
  if (stream.lock.poisoned) return {};
  return stream.data;
}

}  // namespace qz::vst3_host
