#pragma once
// What every host object handed to a plug-in shares: the interface table
// pointers first, one signed 64-bit count from 1, queryInterface over the
// object's one or two interfaces, and a lock that remembers a failed holder.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/vst3/vst3.hpp"

namespace qz::vst3_host::com {

// A lock that stays poisoned once a holder failed with an internal error.
struct PoisonLock {
  std::mutex mutex;
  bool poisoned = false;
};

inline vst3::uint32 add_ref(std::atomic<std::int64_t>& count) noexcept {
  const std::int64_t before = count.fetch_add(1, std::memory_order_relaxed);
  if (before < 0) std::abort();
  return static_cast<vst3::uint32>(before + 1);
}

// Drops one reference; the last one deletes the object.
template <class T>
vst3::uint32 release(T* object) noexcept {
  const std::int64_t before = object->count.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    delete object;
    return 0;
  }
  return static_cast<vst3::uint32>(before - 1);
}

// queryInterface of an object whose first word is its primary table and,
// for two-interface objects, whose second word is the second table.
template <class T>
vst3::tresult query(T* object, vst3::TUID iid, void** out, const vst3::Uid& primary,
                    const vst3::Uid* second = nullptr) noexcept {
  if (out == nullptr) return vst3::kInvalidArgument;
  *out = nullptr;
  if (iid == nullptr) return vst3::kInvalidArgument;
  if (vst3::same_uid(iid, vst3::iid::FUnknown) || vst3::same_uid(iid, primary)) {
    add_ref(object->count);
    *out = &object->table;
    return vst3::kResultOk;
  }
  if constexpr (requires { object->table2; }) {
    if (second != nullptr && vst3::same_uid(iid, *second)) {
      add_ref(object->count);
      *out = &object->table2;
      return vst3::kResultOk;
    }
  }
  return vst3::kNoInterface;
}

// The object behind an interface pointer of its primary or second table.
template <class T>
T* from_primary(void* self) noexcept {
  return reinterpret_cast<T*>(self);
}
template <class T>
T* from_second(void* self) noexcept {
  return reinterpret_cast<T*>(static_cast<char*>(self) - sizeof(void*));
}

// Releases an interface pointer obtained from a plug-in.
inline void release_interface(void* object) noexcept {
  if (object != nullptr) (*static_cast<vst3::FUnknownTable**>(object))->release(object);
}

// queryInterface on a plug-in object; null when it answers nothing.
inline void* query_interface(void* object, const vst3::Uid& iid) noexcept {
  if (object == nullptr) return nullptr;
  void* out = nullptr;
  const auto result = (*static_cast<vst3::FUnknownTable**>(object))->queryInterface(object, vst3::uid_bytes(iid), &out);
  if (result != vst3::kResultOk) return nullptr;
  return out;
}

// The table of a plug-in interface pointer.
template <class Table>
const Table& table_of(void* object) noexcept {
  return **static_cast<const Table**>(object);
}

}  // namespace qz::vst3_host::com
