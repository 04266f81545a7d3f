/*
 * Provides messages made of an id and typed attributes. Each attribute type has its own map, so
 * one key can hold an integer and a string at once. The list's entries check their arguments, turn
 * the id into a key, then lock and touch the map; exceptions on the way become kInternalError. A
 * message owns one reference to its attribute list. Its id and the binary attributes are immutable
 * shared blocks that are replaced whole.
 */
#include "vst3-host-core/com/host_message.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace qz::vst3_host {

using namespace vst3;

bool attributes::key_from_id(AttrID id, std::string& key) {
  if (id == nullptr || id[0] == '\0') return false;
  key.assign(id);
  // The key is already filled when this check fails, so callers must go by the result and not by
  // the key.
  return base::utf8::is_valid(key);
}

namespace {

HostAttributeList* list_of(void* p) { return com::from_primary<HostAttributeList>(p); }
HostMessage* message_of(void* p) { return com::from_primary<HostMessage>(p); }

template <class Map, class V>
tresult set_value(void* p, AttrID id, Map HostAttributeList::*map, V value) {
  try {
    // The key is built before locking, which keeps its allocation and check out of the locked
    // section.
    std::string key;
    if (!attributes::key_from_id(id, key)) return kInvalidArgument;
    auto& l = *list_of(p);
    std::lock_guard guard(l.lock.mutex);
    if (l.lock.poisoned) return kInternalError;
    (l.*map)[key] = std::move(value);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

template <class Map, class V>
tresult get_value(void* p, AttrID id, Map HostAttributeList::*map, V* out) {
  if (out == nullptr) return kInvalidArgument;
  try {
    std::string key;
    if (!attributes::key_from_id(id, key)) return kInvalidArgument;
    auto& l = *list_of(p);
    std::lock_guard guard(l.lock.mutex);
    if (l.lock.poisoned) return kInternalError;
    const auto found = (l.*map).find(key);
    // A key missing from this type's map gives kResultFalse and leaves the output untouched.
    if (found == (l.*map).end()) return kResultFalse;
    *out = found->second;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

const IAttributeListTable kListTable{
    {[](void* p, TUID iid, void** obj) { return com::query(list_of(p), iid, obj, iid::IAttributeList); },
     [](void* p) { return com::add_ref(list_of(p)->count); }, [](void* p) { return com::release(list_of(p)); }},
    [](void* p, AttrID id, int64 v) { return set_value(p, id, &HostAttributeList::integers, v); },
    [](void* p, AttrID id, int64* v) { return get_value(p, id, &HostAttributeList::integers, v); },
    [](void* p, AttrID id, double v) { return set_value(p, id, &HostAttributeList::floats, v); },
    [](void* p, AttrID id, double* v) { return get_value(p, id, &HostAttributeList::floats, v); },
    [](void* p, AttrID id, const TChar* text) -> tresult {
      if (text == nullptr) return kInvalidArgument;
      try {
        std::u16string units;
        // Longer text is cut at kMaxAttributeStringUnits without an error.
        for (std::size_t i = 0; text[i] != 0 && i < kMaxAttributeStringUnits; ++i) units.push_back(text[i]);
        return set_value(p, id, &HostAttributeList::strings, std::move(units));
      } catch (...) {
        return kInternalError;
      }
    },
    [](void* p, AttrID id, TChar* out, uint32 size) -> tresult {
      // size counts bytes, so anything below 2 has no room even for the terminator.
      if (out == nullptr || size < 2) return kInvalidArgument;
      try {
        std::string key;
        if (!attributes::key_from_id(id, key)) return kInvalidArgument;
        auto& l = *list_of(p);
        std::lock_guard guard(l.lock.mutex);
        if (l.lock.poisoned) return kInternalError;
        const auto found = l.strings.find(key);
        if (found == l.strings.end()) return kResultFalse;
        // With size 10, at most 4 units fit beside the terminator; a longer string is cut and
        // still reported as kResultOk.
        const std::size_t k = std::min<std::size_t>(size / 2 - 1, found->second.size());
        std::memcpy(out, found->second.data(), k * sizeof(TChar));
        out[k] = 0;
        return kResultOk;
      } catch (...) {
        return kInternalError;
      }
    },
    [](void* p, AttrID id, const void* data, uint32 size) -> tresult {
      // Null data is accepted only with size 0, which stores an empty block.
      if (size > kMaxAttributeBinaryBytes || (data == nullptr && size > 0)) return kInvalidArgument;
      try {
        std::string key;
        if (!attributes::key_from_id(id, key)) return kInvalidArgument;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copied before the lock is taken, so a block of up to 16 MiB does not hold up other
        // callers.
        auto block = std::make_shared<const std::vector<std::uint8_t>>(bytes, bytes + size);
        auto& l = *list_of(p);
        std::lock_guard guard(l.lock.mutex);
        if (l.lock.poisoned) return kInternalError;
        auto& slot = l.binaries[key];
        // Each replacement keeps its old block's memory until the list is destroyed. A new key
        // starts with an empty slot and retires nothing.
        if (slot) l.retired_binaries.push_back(std::move(slot));
        slot = std::move(block);
        return kResultOk;
      } catch (...) {
        return kInternalError;
      }
    },
    [](void* p, AttrID id, const void** data, uint32* size) -> tresult {
      if (data == nullptr || size == nullptr) return kInvalidArgument;
      try {
        std::string key;
        if (!attributes::key_from_id(id, key)) return kInvalidArgument;
        auto& l = *list_of(p);
        std::lock_guard guard(l.lock.mutex);
        if (l.lock.poisoned) return kInternalError;
        // The caller gets a pointer into the stored block itself, not a copy.
        const auto found = l.binaries.find(key);
        if (found == l.binaries.end()) return kResultFalse;
        *data = found->second->data();
        *size = static_cast<uint32>(found->second->size());
        return kResultOk;
      } catch (...) {
        return kInternalError;
      }
    },
};

// A literal has static storage, so the pointer stays valid although no stored id stands behind it.
const char* empty_id() { return ""; }

const IMessageTable kMessageTable{
    {[](void* p, TUID iid, void** obj) { return com::query(message_of(p), iid, obj, iid::IMessage); },
     [](void* p) { return com::add_ref(message_of(p)->count); }, [](void* p) { return com::release(message_of(p)); }},
    [](void* p) -> const char* {
      try {
        auto& m = *message_of(p);
        std::lock_guard guard(m.lock.mutex);
        if (m.lock.poisoned) return empty_id();
        return m.id->c_str();
      } catch (...) {
        return empty_id();
      }
    },
    [](void* p, const char* id) {
      try {
        // A null id counts as empty. The new block is complete before the old one is retired, so a
        // failure to allocate it leaves the current id in place.
        auto block = std::make_shared<const std::string>(id != nullptr ? id : "");
        auto& m = *message_of(p);
        std::lock_guard guard(m.lock.mutex);
        if (m.lock.poisoned) return;
        m.retired_ids.push_back(std::move(m.id));
        m.id = std::move(block);
      } catch (...) {}
    },
    [](void* p) { return reinterpret_cast<IAttributeList*>(&message_of(p)->attributes->table); },
};

}  // namespace

HostAttributeList* HostAttributeList::create() {
  auto* l = new HostAttributeList;
  l->table = &kListTable;
  return l;
}

HostMessage* HostMessage::create() {
  auto* m = new HostMessage;
  m->table = &kMessageTable;
  // The message takes over the list's initial reference. The table hands the list out without
  // adding one, so a plug-in that keeps the pointer needs its own.
  m->attributes = HostAttributeList::create();
  // Must not stay null, because the id is dereferenced without a check when it is read.
  m->id = std::make_shared<const std::string>();
  return m;
}

// Gives back the message's own reference; a list that the plug-in also holds outlives the message.
HostMessage::~HostMessage() { com::release(attributes); }

}  // namespace qz::vst3_host
