// Deliberately broken test modules, one per BROKEN_* setting: a module
// without the Linux entry points, one whose ModuleEntry fails, one without
// a factory, and plug-ins whose initialize or setupProcessing fails; and,
// with BROKEN_BIG_STATE, a working plug-in whose state is larger than a
// performance file may hold. For the probe child: modules that crash, hang,
// write garbage or a flood into the probe's reply pipe (its standard
// input) while the factory is fetched, and one that chatters on standard
// output and otherwise works; and, with BROKEN_COMPANION, a working effect
// under the maker's vendor and a companion product's name; and, with
// BROKEN_PRESETS, a working plug-in with programs behind a unit interface
// (the count from QZ_TEST_PROGRAMS, the active-preset text from
// QZ_TEST_ACTIVE, both read when asked). The
// working parts are the least a host needs: one class, one object that is
// component and processor, no buses.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/vst3/vst3.hpp"

using namespace qz::vst3;

namespace {

// Published in the class info and checked again when an instance is created, so both places have
// to use this one constant.
constexpr Uid kClass = make_uid(0x51A7E000, 0x00000000, 0x00000000, 0x0000B0CE);

// An interface pointer given to the host is the address of one of these three table pointers, and
// the table's functions get that address back. The order is therefore fixed: component at offset
// 0, processor one pointer in, unit two pointers in. The from_ functions undo exactly these
// offsets, so moving a field or putting one in front breaks them.
struct Plugin {
  const IComponentTable* component;
  const IAudioProcessorTable* processor;
  const IUnitInfoTable* unit;
  // Starts at one for the creator's own reference, which the factory gives back after its query.
  std::atomic<int> count{1};
};

Plugin* from_component(void* p) { return static_cast<Plugin*>(p); }
// With 8-byte pointers, an object at 0x1000 hands out 0x1008 as its processor, and taking 8 away
// leads back to 0x1000.
Plugin* from_processor(void* p) { return reinterpret_cast<Plugin*>(static_cast<char*>(p) - sizeof(void*)); }
[[maybe_unused]] Plugin* from_unit(void* p) {
  return reinterpret_cast<Plugin*>(static_cast<char*>(p) - 2 * sizeof(void*));
}

tresult query(Plugin* self, TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  // The component table begins with its base interfaces' slots, so one address serves all three
  // ids. FUnknown gives this same address whichever interface was asked, which lets a host compare
  // object identity.
  if (same_uid(iid, iid::FUnknown) || same_uid(iid, iid::IPluginBase) || same_uid(iid, iid::IComponent)) {
    *obj = &self->component;
  } else if (same_uid(iid, iid::IAudioProcessor)) {
    *obj = &self->processor;
#ifdef BROKEN_PRESETS
  } else if (same_uid(iid, iid::IUnitInfo)) {
    *obj = &self->unit;
#endif
  } else {
    return kNoInterface;
  }
  // Success adds a reference that the caller has to release; the refusal above leaves the count
  // alone and the output null.
  ++self->count;
  return kResultOk;
}

uint32 release(Plugin* self) {
  // The decrement's own result is kept, because the object may be gone by the return and its count
  // must not be read again.
  const int left = --self->count;
  if (left == 0) delete self;
  return static_cast<uint32>(left);
}

#ifdef BROKEN_INIT
constexpr tresult kInitResult = kResultFalse;
#else
constexpr tresult kInitResult = kResultOk;
#endif
#ifdef BROKEN_SETUP
constexpr tresult kSetupResult = kResultFalse;
#else
constexpr tresult kSetupResult = kResultOk;
#endif

#ifdef BROKEN_BIG_STATE
// Goes out as 1708 full chunks of 4096 bytes and a last one of 4032.
constexpr int32 kBigState = 7000000;

tresult get_state(void*, IBStream* stream) {
  if (stream == nullptr) return kInvalidArgument;
  static char chunk[4096];
  for (int32 done = 0; done < kBigState;) {
    const int32 n = std::min<int32>(4096, kBigState - done);
    // Each byte follows from its position in the whole state, cut to eight bits: byte 1 is 7, byte
    // 37 is 259 - 256 = 3.
    for (int32 i = 0; i < n; ++i) chunk[i] = static_cast<char>((done + i) * 7);
    int32 put = 0;
    // A short write fails the save even when the stream reports success.
    if (stream->table->write(stream, chunk, n, &put) != kResultOk || put != n) return kResultFalse;
    done += n;
  }
  return kResultOk;
}

tresult set_state(void*, IBStream* stream) {
  if (stream == nullptr) return kInvalidArgument;
  static char chunk[4096];
  int32 total = 0;
  for (;;) {
    int32 got = 0;
    if (stream->table->read(stream, chunk, sizeof chunk, &got) != kResultOk) return kResultFalse;
    for (int32 i = 0; i < got; ++i) {
      // The expected value comes from the absolute position, so the stream may deliver pieces of
      // other sizes than were written.
      if (chunk[i] != static_cast<char>((total + i) * 7)) return kResultFalse;
    }
    total += got;
    if (got == 0) break;
  }
  // Catches what the byte check cannot: a state cut short, or one that continues the right pattern
  // past the end.
  return total == kBigState ? kResultOk : kResultFalse;
}
#else
tresult get_state(void*, IBStream*) { return kResultOk; }
tresult set_state(void*, IBStream*) { return kResultOk; }
#endif

// Slots are found by position, so entries must keep the interface's order; the nested braces are
// the base interfaces. Every bus count is zero, which leaves no valid index for the bus calls to
// accept.
const IComponentTable kComponent{
    {{[](void* p, TUID iid, void** obj) { return query(from_component(p), iid, obj); },
      [](void* p) { return static_cast<uint32>(++from_component(p)->count); },
      [](void* p) { return release(from_component(p)); }},
     [](void*, void*) { return kInitResult; },
     [](void*) { return kResultOk; }},
    [](void*, char*) { return kResultFalse; },
    [](void*, int32) { return kResultOk; },
    [](void*, int32, int32) { return int32{0}; },
    [](void*, int32, int32, int32, BusInfo*) { return kInvalidArgument; },
    [](void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; },
    [](void*, int32, int32, int32, TBool) { return kInvalidArgument; },
    [](void*, TBool) { return kResultOk; },
    set_state,
    get_state,
};

// Same object as the component, reached through the second table pointer. Processing succeeds
// without touching the data, and only 32-bit samples are accepted.
const IAudioProcessorTable kProcessor{
    {[](void* p, TUID iid, void** obj) { return query(from_processor(p), iid, obj); },
     [](void* p) { return static_cast<uint32>(++from_processor(p)->count); },
     [](void* p) { return release(from_processor(p)); }},
    [](void*, SpeakerArrangement*, int32, SpeakerArrangement*, int32) { return kResultOk; },
    [](void*, int32, int32, SpeakerArrangement*) { return kInvalidArgument; },
    [](void*, int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; },
    [](void*) { return uint32{0}; },
    [](void*, ProcessSetup*) { return kSetupResult; },
    [](void*, TBool) { return kResultOk; },
    [](void*, ProcessData*) { return kResultOk; },
    [](void*) { return uint32{0}; },
};

#ifdef BROKEN_PRESETS
void put(TChar* out, const char* text) {
  std::size_t i = 0;
  // Stops after 127 characters so that the terminator still fits a 128-character VST3 string.
  for (; text[i] != '\0' && i < 127; ++i) out[i] = static_cast<TChar>(text[i]);
  out[i] = 0;
}

int32 program_count() {
  const char* n = std::getenv("QZ_TEST_PROGRAMS");
  // The fallback of 5 matches the length of the name and category tables; text without a leading
  // number gives 0.
  return n != nullptr ? static_cast<int32>(std::atoi(n)) : 5;
}

// Program 1 has no readable name; 0, 2 and 3 have categories.
const char* const kCategories[] = {"Factory", nullptr, "uSeR", "Username", nullptr};

const IUnitInfoTable kUnit{
    {[](void* p, TUID iid, void** obj) { return query(from_unit(p), iid, obj); },
     [](void* p) { return static_cast<uint32>(++from_unit(p)->count); }, [](void* p) { return release(from_unit(p)); }},
    [](void*) { return int32{1}; },
    [](void*, int32, UnitInfo*) { return kResultFalse; },
    [](void*) { return int32{1}; },
    [](void*, int32 index, ProgramListInfo* info) {
      if (index != 0 || info == nullptr) return kInvalidArgument;
      // The id differs from the index: the list is fetched with index 0, but names and categories
      // are asked for with 7.
      info->id = 7;
      put(info->name, "Factory");
      info->programCount = program_count();
      return kResultOk;
    },
    [](void*, int32 list, int32 index, TChar* name) {
      if (list != 7 || index == 1) return kResultFalse;
      const char* const names[] = {"Warm", "", "Mine", "Long", "Plain"};
      // The count can be set above five, so later programs share one name.
      put(name, index < 5 ? names[index] : "More");
      return kResultOk;
    },
    [](void*, int32 list, int32 index, const char* attribute, TChar* value) {
      // This attribute is asked for with list 0, which the category check below would refuse, so
      // it has to come first.
      if (std::strcmp(attribute, "VelmorActivePreset") == 0 && list == 0 && index == 0) {
        const char* active = std::getenv("QZ_TEST_ACTIVE");
        put(value, active != nullptr ? active : "2");
        return kResultOk;
      }
      // The index is compared with the table's length before it is used for the lookup; a null
      // entry, as for programs 1 and 4, means no category.
      if (std::strcmp(attribute, "Category") != 0 || list != 7 || index >= 5 || kCategories[index] == nullptr) {
        return kResultFalse;
      }
      put(value, kCategories[index]);
      return kResultOk;
    },
    [](void*, int32, int32) { return kResultFalse; },
    [](void*, int32, int32, int16, TChar*) { return kResultFalse; },
    [](void*) { return int32{0}; },
    [](void*, int32) { return kResultFalse; },
    [](void*, int32, int32, int32, int32, int32*) { return kResultFalse; },
    [](void*, int32, int32, IBStream*) { return kResultFalse; },
};
#endif

struct Factory {
  const IPluginFactoryTable* table;
};

// The factory is a static object, so its reference calls return a constant 1 and a release never
// frees it.
const IPluginFactoryTable kFactoryTable{
    {[](void* p, TUID iid, void** obj) {
       if (obj == nullptr) return kInvalidArgument;
       *obj = nullptr;
       if (!same_uid(iid, iid::FUnknown) && !same_uid(iid, iid::IPluginFactory)) return kNoInterface;
       *obj = p;
       return kResultOk;
     },
     [](void*) { return uint32{1}; }, [](void*) { return uint32{1}; }},
    [](void*, PFactoryInfo* info) {
      std::memset(info, 0, sizeof *info);
#ifdef BROKEN_COMPANION
      std::strcpy(info->vendor, "Velmor Software");
#endif
      return kResultOk;
    },
    [](void*) { return int32{1}; },
    [](void*, int32 index, PClassInfo* info) {
      if (index != 0) return kInvalidArgument;
      std::memset(info, 0, sizeof *info);
      std::memcpy(info->cid, kClass.data(), 16);
      info->cardinality = kManyInstances;
      std::strcpy(info->category, kVstAudioEffectClass);
#ifdef BROKEN_COMPANION
      // Lower case with a space at each end, so an exact comparison with a tidily written name
      // fails.
      std::strcpy(info->name, " velmor guitar ");
#else
      std::strcpy(info->name, "Broken");
#endif
      return kResultOk;
    },
    [](void*, TUID cid, TUID iid, void** obj) {
      if (obj == nullptr) return kInvalidArgument;
      *obj = nullptr;
      if (!same_uid(cid, kClass)) return kNoInterface;
#ifdef BROKEN_PRESETS
      auto* plugin = new Plugin{&kComponent, &kProcessor, &kUnit};
#else
      auto* plugin = new Plugin{&kComponent, &kProcessor, nullptr};
#endif
      // On success the count goes from 1 to 2 and the release below leaves the host's single
      // reference. For an unknown interface it drops from 1 to 0, which deletes the object while
      // the output stays null.
      const tresult r = query(plugin, iid, obj);
      release(plugin);
      return r;
    },
    nullptr,
};

[[maybe_unused]] Factory factory{&kFactoryTable};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* GetPluginFactory() {
#ifdef BROKEN_CRASH
  // Abort rather than a fault: sanitizer builds turn faults into exit code 1.
  std::abort();
#endif
#ifdef BROKEN_HANG
  // The loop is needed because pause returns after a handled signal.
  for (;;) pause();
#endif
#ifdef BROKEN_GARBAGE
  // With this setting alone the working factory is still returned after the stray bytes.
  if (write(0, "garbage", 7) != 7) return nullptr;
#endif
#ifdef BROKEN_FLOOD
  // 80 blocks of 65536 bytes make 5,242,880 in all; on a blocking pipe that nobody drains, the
  // write stalls once the pipe is full.
  const std::string block(65536, 'x');
  for (int i = 0; i < 80; ++i) {
    if (write(0, block.data(), block.size()) < 0) return nullptr;
  }
#endif
#ifdef BROKEN_CHATTY
  // Each line opens with what looks like a JSON object; the flush pushes out buffered text before
  // the factory is returned.
  for (int i = 0; i < 2000; ++i) std::printf("{\"version\":2} chatter %d\n", i);
  std::fflush(stdout);
#endif
#ifdef BROKEN_NULL_FACTORY
  return nullptr;
#else
  return &factory;
#endif
}

#ifndef BROKEN_NO_ENTRY
// BROKEN_NO_ENTRY drops this function and ModuleExit together, while the factory function stays
// exported.
__attribute__((visibility("default"))) bool ModuleEntry(void*) {
#ifdef BROKEN_ENTRY
  return false;
#else
  return true;
#endif
}
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
#endif
}
