/*
 * Implements the two objects a plug-in calls back into. The application object gives the host's
 * name, creates messages and tells which interfaces are supported; it carries two tables with
 * their own entry functions but one shared reference count. The component handler puts edits into
 * a bounded queue under its lock and turns restart flags into counters that a reader can compare
 * with earlier values. Entries that allocate catch exceptions, since none may cross into the
 * plug-in.
 */
#include "vst3-host-core/com/host_application.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utf8.hpp"
#include "vst3-host-core/com/host_message.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

HostApplication* app_of(void* p) { return com::from_primary<HostApplication>(p); }
// The second table sits at another address inside the object, so pointers that arrive through it
// need their own conversion.
HostApplication* app_of_second(void* p) { return com::from_second<HostApplication>(p); }
ComponentHandler* handler_of(void* p) { return com::from_primary<ComponentHandler>(p); }

tresult app_query(HostApplication* a, TUID iid, void** obj) {
  return com::query(a, iid, obj, iid::IHostApplication, &iid::IPlugInterfaceSupport);
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // U+1F600 becomes 0xF600 here, which gives the pair 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

tresult get_name(void* p, TChar* name) {
  if (name == nullptr) return kInvalidArgument;
  try {
    std::u16string units;
    std::string_view rest = app_of(p)->name;
    while (!rest.empty()) {
      const auto decoded = base::utf8::decode(rest);
      if (!decoded) {
        // An undecodable byte becomes one replacement character and only that byte is skipped, so
        // decoding resumes at the next one.
        append_utf16(units, 0xFFFD);
        rest.remove_prefix(1);
        continue;
      }
      append_utf16(units, decoded->scalar);
      rest.remove_prefix(decoded->length);
    }
    // At most 127 units go into the zeroed array, which leaves a terminator at the end. The
    // caller's buffer must hold 128 units, as the whole array is written to it.
    TChar out[128] = {};
    std::memcpy(out, units.data(), std::min<std::size_t>(units.size(), 127) * sizeof(TChar));
    std::memcpy(name, out, sizeof out);
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult create_instance(void*, TUID cid, TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return kInvalidArgument;
  // Messages are the one class made here; the new object's single reference passes to the caller.
  if (!same_uid(cid, iid::IMessage)) return kNotImplemented;
  if (!same_uid(iid, iid::FUnknown) && !same_uid(iid, iid::IMessage)) return kNoInterface;
  try {
    *obj = &HostMessage::create()->table;
    return kResultOk;
  } catch (...) {
    return kInternalError;
  }
}

tresult is_supported(void*, TUID iid) {
  if (iid == nullptr) return kInvalidArgument;
  for (const auto& known : {iid::IComponent, iid::IAudioProcessor, iid::IEditController, iid::IConnectionPoint,
                            iid::IMidiMapping, iid::IMidiMapping2, iid::IUnitInfo, iid::IProgramListData}) {
    if (same_uid(iid, known)) return kResultTrue;
  }
  return kResultFalse;
}

const IHostApplicationTable kAppTable{
    {[](void* p, TUID iid, void** obj) { return app_query(app_of(p), iid, obj); },
     [](void* p) { return com::add_ref(app_of(p)->count); }, [](void* p) { return com::release(app_of(p)); }},
    get_name,
    create_instance};

const IPlugInterfaceSupportTable kSupportTable{
    {[](void* p, TUID iid, void** obj) { return app_query(app_of_second(p), iid, obj); },
     [](void* p) { return com::add_ref(app_of_second(p)->count); },
     [](void* p) { return com::release(app_of_second(p)); }},
    is_supported};

const IComponentHandlerTable kHandlerTable{
    {[](void* p, TUID iid, void** obj) { return com::query(handler_of(p), iid, obj, iid::IComponentHandler); },
     [](void* p) { return com::add_ref(handler_of(p)->count); }, [](void* p) { return com::release(handler_of(p)); }},
    [](void*, ParamID) { return kResultOk; },
    [](void* p, ParamID id, ParamValue value) -> tresult {
      // NaN has to be stopped before the clamp, which would let it through unchanged.
      if (!std::isfinite(value)) return kInvalidArgument;
      try {
        auto& h = *handler_of(p);
        std::lock_guard guard(h.lock.mutex);
        // A full or poisoned queue takes no edit, but values_counter still rises, so the change
        // remains noticeable.
        if (!h.lock.poisoned && h.edits.size() < kMaxPendingEdits) {
          h.edits.push_back({std::clamp(value, 0.0, 1.0), id, 0});
        }
        h.values_counter.fetch_add(1);
        return kResultOk;
      } catch (...) {
        return kInternalError;
      }
    },
    [](void*, ParamID) { return kResultOk; },
    [](void* p, int32 flags) -> tresult {
      auto& h = *handler_of(p);
      const auto bits = static_cast<std::uint32_t>(flags);
      if ((bits & static_cast<std::uint32_t>(kParamValuesChanged)) != 0) h.values_counter.fetch_add(1);
      // kIoChanged and kReloadComponent raise this counter and the mapping counter below;
      // kMidiCCAssignmentChanged raises only the latter.
      if ((bits & static_cast<std::uint32_t>(kReloadComponent | kIoChanged)) != 0) h.reload_counter.fetch_add(1);
      if ((bits & static_cast<std::uint32_t>(kReloadComponent | kIoChanged | kMidiCCAssignmentChanged)) != 0) {
        h.mapping_counter.fetch_add(1);
      }
      // The bits are merged, so a second request does not erase one that is still waiting to be
      // read.
      h.restart_flags.fetch_or(bits);
      return kResultOk;
    },
};

}  // namespace

HostApplication* HostApplication::allocate(std::string name) {
  auto* a = new HostApplication;
  a->table = &kAppTable;
  a->table2 = &kSupportTable;
  a->name = std::move(name);
  return a;
}

ComponentHandler* ComponentHandler::create() {
  auto* h = new ComponentHandler;
  h->table = &kHandlerTable;
  // The first 64 edits need no allocation; beyond that the queue may grow up to kMaxPendingEdits.
  h->edits.reserve(64);
  return h;
}

}  // namespace qz::vst3_host
