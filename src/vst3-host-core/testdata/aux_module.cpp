// A test plug-in with an auxiliary audio input, written against our own
// declarations: audio input 0 (main, stereo), audio input 1 (auxiliary,
// AUX_CHANNELS channels of bus type AUX_TYPE, its arrangement AUX_MASK, or
// none given with AUX_NO_ARRANGEMENT),
// audio output 0
// (main, stereo) and two event input buses of 16 channels. It keeps its own
// arrangements (setBusArrangements answers kResultFalse for any other).
//
// Output: main input plus the auxiliary bus (its channel 0 on the left, its
// last channel on the right), 10 more on both sides while the host flags
// the auxiliary bus silent; every input event adds (bus + 1) / 8 to the
// right output at its offset.
#include <cstring>

#include "platform/vst3/vst3.hpp"

using namespace qz::vst3;

namespace {

#ifndef AUX_CHANNELS
// Applies only when the build gives no value, so one source can yield modules with different
// auxiliary buses.
#define AUX_CHANNELS 2
#endif
#ifndef AUX_TYPE
#define AUX_TYPE 1
#endif
constexpr int32 kAuxType = AUX_TYPE;

// Reported in the class info and compared again on creation, so both must use this one constant.
constexpr Uid kClass = make_uid(0x51A7E000, 0x00000000, 0x00000000, 0x0000A0C5);
#ifdef AUX_MASK
constexpr SpeakerArrangement kAuxArrangement = AUX_MASK;
#else
// Sets one speaker bit per channel from bit 0 up: 2 channels give (1 << 2) - 1 = 3, 6 channels
// give 63.
constexpr SpeakerArrangement kAuxArrangement = (SpeakerArrangement{1} << AUX_CHANNELS) - 1;
#endif

// An interface pointer here is the address of one of the two table pointers. They must stay first
// and in this order, since the functions below compute the object's address from them. The count
// starts at 1 for the creator's reference.
struct Plugin {
  const IComponentTable* component;
  const IAudioProcessorTable* processor;
  int count = 1;
};

Plugin* from_component(void* p) { return static_cast<Plugin*>(p); }
// The processor pointer lies one pointer past the start of the object, so stepping back by that
// size recovers the plug-in.
Plugin* from_processor(void* p) { return reinterpret_cast<Plugin*>(static_cast<char*>(p) - sizeof(void*)); }

// Serves both interfaces with one shared count. FUnknown resolves to the component pointer
// whichever interface is asked, so the object keeps a single identity. An unknown interface leaves
// null in obj and the count unchanged.
tresult query(Plugin* self, TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (same_uid(iid, iid::FUnknown) || same_uid(iid, iid::IPluginBase) || same_uid(iid, iid::IComponent)) {
    *obj = &self->component;
  } else if (same_uid(iid, iid::IAudioProcessor)) {
    *obj = &self->processor;
  } else {
    return kNoInterface;
  }
  ++self->count;
  return kResultOk;
}

uint32 release(Plugin* self) {
  // The new count is kept in a local because self must not be read after the delete.
  const int left = --self->count;
  if (left == 0) delete self;
  return static_cast<uint32>(left);
}

// Range checks elsewhere rely on these counts. Anything that is not audio counts as events, which
// have no output bus.
int32 bus_count(int32 type, int32 dir) {
  if (type == kAudio) return dir == kInput ? 2 : 1;
  return dir == kInput ? 2 : 0;
}

SpeakerArrangement arrangement(int32 dir, int32 index) {
  return dir == kInput && index == 1 ? kAuxArrangement : kStereo;
}

tresult bus_info(void*, int32 type, int32 dir, int32 index, BusInfo* info) {
  if (info == nullptr || index < 0 || index >= bus_count(type, dir)) return kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  info->mediaType = type;
  info->direction = dir;
  if (type == kEvent) {
    info->channelCount = 16;
    info->busType = kMain;
  } else {
    info->channelCount = dir == kInput && index == 1 ? AUX_CHANNELS : 2;
    info->busType = dir == kInput && index == 1 ? kAuxType : kMain;
  }
  const char* name = index == 0 ? "Main" : "Aux";
  // The loop stops before the terminator; the cleared struct already supplies it.
  for (std::size_t i = 0; name[i] != '\0'; ++i) info->name[i] = static_cast<TChar>(name[i]);
  // Only the first bus of each kind is active by default; the host has to activate the second one
  // itself.
  info->flags = index == 0 ? kDefaultActive : 0;
  return kResultOk;
}

tresult process(void*, ProcessData* data) {
  if (data == nullptr) return kInvalidArgument;
  const int32 n = data->numSamples;
  // An empty block or a missing stereo output is still a success, but its events are not read
  // either.
  if (n <= 0 || data->numOutputs < 1 || data->outputs[0].numChannels < 2) return kResultOk;
  float* const* out = data->outputs[0].channelBuffers32;
  const bool has_main = data->numInputs >= 1 && data->inputs[0].numChannels >= 2;
  const bool has_aux = data->numInputs >= 2 && data->inputs[1].numChannels >= 1;
  for (int32 i = 0; i < n; ++i) {
    float l = has_main ? data->inputs[0].channelBuffers32[0][i] : 0.0F;
    float r = has_main ? data->inputs[0].channelBuffers32[1][i] : 0.0F;
    if (has_aux) {
      const AudioBusBuffers& aux = data->inputs[1];
      l += aux.channelBuffers32[0][i];
      // With a single channel this is channel 0 again, so a mono bus reaches both sides; with 6
      // channels the right side takes channel 5.
      r += aux.channelBuffers32[aux.numChannels - 1][i];
      // One set bit is enough, even if other channels are not flagged. Main 0.5 plus auxiliary
      // 0.25 then gives 10.75.
      if (aux.silenceFlags != 0) {
        l += 10.0F;
        r += 10.0F;
      }
    }
    // Both sides of the frame are read before either is written, so an output buffer may be the
    // same memory as an input.
    out[0][i] = l;
    out[1][i] = r;
  }
  // Runs after the sample loop, which assigns the right output and would wipe out earlier
  // additions. Events at one offset add up: bus 0 gives 0.125, bus 1 gives 0.25, together 0.375.
  if (IEventList* events = data->inputEvents) {
    for (int32 k = 0; k < events->table->getEventCount(events); ++k) {
      Event e{};
      if (events->table->getEvent(events, k, &e) != kResultOk) continue;
      if (e.sampleOffset >= 0 && e.sampleOffset < n)
        out[1][e.sampleOffset] += static_cast<float>(e.busIndex + 1) / 8.0F;
    }
  }
  return kResultOk;
}

// Entries are matched by position, so their order is the binary interface. The state calls report
// success without touching the stream, and activation is not recorded.
const IComponentTable kComponent{
    {{[](void* p, TUID iid, void** obj) { return query(from_component(p), iid, obj); },
      [](void* p) { return static_cast<uint32>(++from_component(p)->count); },
      [](void* p) { return release(from_component(p)); }},
     [](void*, void*) { return kResultOk; },
     [](void*) { return kResultOk; }},
    [](void*, char*) { return kResultFalse; },
    [](void*, int32) { return kResultOk; },
    [](void*, int32 type, int32 dir) { return bus_count(type, dir); },
    bus_info,
    [](void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; },
    [](void*, int32 type, int32 dir, int32 index, TBool) {
      return index >= 0 && index < bus_count(type, dir) ? kResultOk : kInvalidArgument;
    },
    [](void*, TBool) { return kResultOk; },
    [](void*, IBStream*) { return kResultOk; },
    [](void*, IBStream*) { return kResultOk; },
};

const IAudioProcessorTable kProcessor{
    {[](void* p, TUID iid, void** obj) { return query(from_processor(p), iid, obj); },
     [](void* p) { return static_cast<uint32>(++from_processor(p)->count); },
     [](void* p) { return release(from_processor(p)); }},
    [](void*, SpeakerArrangement* in, int32 ins, SpeakerArrangement* out, int32 outs) {
      // The counts are checked first because the next line reads two inputs and one output.
      if (ins != 2 || outs != 1) return kResultFalse;
      const bool same = in[0] == kStereo && in[1] == kAuxArrangement && out[0] == kStereo;
      return same ? kResultOk : kResultFalse;
    },
    [](void*, int32 dir, int32 index, SpeakerArrangement* out) {
      if (out == nullptr || index < 0 || index >= bus_count(kAudio, dir)) return kInvalidArgument;
#ifdef AUX_NO_ARRANGEMENT
      // Comes after the range check, so a bad index still gets kInvalidArgument and the main input
      // still answers.
      if (dir == kInput && index == 1) return kNotImplemented;
#endif
      *out = arrangement(dir, index);
      return kResultOk;
    },
    [](void*, int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; },
    [](void*) { return uint32{0}; },
    [](void*, ProcessSetup*) { return kResultOk; },
    [](void*, TBool) { return kResultOk; },
    process,
    [](void*) { return uint32{0}; },
};

struct Factory {
  const IPluginFactoryTable* table;
};

// The factory is a static object, so adding and releasing references both return 1 and free
// nothing.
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
      return kResultOk;
    },
    [](void*) { return int32{1}; },
    [](void*, int32 index, PClassInfo* info) {
      if (index != 0) return kInvalidArgument;
      std::memset(info, 0, sizeof *info);
      std::memcpy(info->cid, kClass.data(), 16);
      info->cardinality = kManyInstances;
      std::strcpy(info->category, kVstAudioEffectClass);
      std::strcpy(info->name, "Aux Sum");
      return kResultOk;
    },
    [](void*, TUID cid, TUID iid, void** obj) {
      if (obj == nullptr) return kInvalidArgument;
      *obj = nullptr;
      if (!same_uid(cid, kClass)) return kNoInterface;
      auto* plugin = new Plugin{&kComponent, &kProcessor};
      const tresult r = query(plugin, iid, obj);
      // Drops the creator's reference. After a successful query the count goes from 2 to 1, held
      // by the caller; after a failed one it goes from 1 to 0 and the plug-in is deleted.
      release(plugin);
      return r;
    },
    nullptr,
};

Factory factory{&kFactoryTable};

}  // namespace

extern "C" {
// C linkage and default visibility let the host find the entry points by plain name, even in a
// build that hides symbols.
__attribute__((visibility("default"))) void* GetPluginFactory() { return &factory; }
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
