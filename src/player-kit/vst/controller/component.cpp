/*
 * Turns host calls on five function tables into work on one reference-counted object. Sound needs
 * a fixed order of calls: setup_processing() builds a render state under the engine lock and
 * stores it under the slot lock, set_active() succeeds only after that, set_processing() can be
 * switched on only while active, and process() then renders from the stored state. Saving and
 * restoring go to the engine bridge under its lock, while volume travels through atomics shared in
 * links_.
 */
#include "player-kit/vst/controller/component.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "player-kit/vst/controller/state_stream.hpp"
#include "player-kit/vst/editor/view.hpp"
#include "player-kit/vst/text/fields.hpp"

namespace qz::player_kit::vst {

using namespace vst3;

// Playing is marked stopped and the link closed explicitly, because the engine slot, links and
// controller link are shared and can outlive this object.
PluginComponent::~PluginComponent() {
  stop_playing();
  link_->close();
}

// Clears the two gates process() checks before rendering, then publishes the stop through the
// shared links. The stored render state and block size stay, so the host can activate again
// without a new setup.
void PluginComponent::stop_playing() noexcept {
  active_ = false;
  processing_on_ = false;
  links_.reset->store(1);
  links_.level->playing.store(0, std::memory_order_relaxed);
}

std::optional<std::size_t> PluginComponent::interface_slot(TUID id) noexcept {
  // FUnknown leads to slot 0 whichever face is asked, so a host comparing FUnknown pointers sees
  // one identity.
  if (same_uid(id, iid::FUnknown) || same_uid(id, iid::IPluginBase)) return plugin_base;
  if (same_uid(id, iid::IComponent)) return component;
  if (same_uid(id, iid::IAudioProcessor)) return audio_processor;
  if (same_uid(id, iid::IEditController)) return edit_controller;
  if (same_uid(id, iid::IProcessContextRequirements)) return requirements;
  return std::nullopt;
}

tresult PluginComponent::query_interface(TUID id, void** obj) noexcept {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (id == nullptr) return kInvalidArgument;
  const auto slot = interface_slot(id);
  if (!slot) return kNoInterface;
  // The caller now owes one release, which it may make through any face, since all five share
  // count_.
  add_ref();
  *obj = face(*slot);
  return kResultOk;
}

uint32 PluginComponent::add_ref() noexcept {
  const std::int64_t before = count_.fetch_add(1);
  // A negative old count means the counting is already broken, so the process ends rather than go
  // on with wrong ownership.
  if (before < 0) std::abort();
  return static_cast<uint32>(before + 1);
}

uint32 PluginComponent::release() noexcept {
  const std::int64_t before = count_.fetch_sub(1);
  // An old value of 1 means this was the last reference. No member may be touched after the
  // delete, so the results come from a constant and the local.
  if (before == 1) {
    delete this;
    return 0;
  }
  return static_cast<uint32>(before - 1);
}

tresult PluginComponent::initialize() noexcept {
  // Undoes the close() of an earlier terminate(), after which the link refuses handlers and edits.
  // The handler itself was dropped there and must be set again.
  link_->reopen();
  return kResultOk;
}

tresult PluginComponent::terminate() {
  stop_playing();
  link_->close();
  return kResultOk;
}

tresult PluginComponent::setup_processing(const ProcessSetup* setup) {
  // Refused while active, because the swap below replaces the state process() renders from.
  if (setup == nullptr || active_ || setup->symbolicSampleSize != kSample32) return kInvalidArgument;
  if (setup->maxSamplesPerBlock < 1 || setup->maxSamplesPerBlock > kMaxBlockFrames) return kInvalidArgument;
  const double asked = setup->sampleRate;
  // The negated range also refuses NaN, for which the comparisons are false. Accepted rates fit
  // the cast below: 44100.4 becomes 44100.
  if (!(asked >= 16000.0 && asked <= 192000.0)) return kResultFalse;
  const auto rate = static_cast<std::uint32_t>(std::round(asked));
  std::optional<player::OutputRenderer> renderer;
  {
    // The engine lock is dropped before the slot lock is taken, so however long prepare() runs,
    // process() can still get the slot lock.
    auto guard = engine_->lock.lock();
    if (!guard.owns()) return kResultFalse;
    renderer = engine_->bridge.prepare(rate);
  }
  if (!renderer) return kResultFalse;
  ProcessingState state{std::move(*renderer), links_, rate, links_.level->gain.load(std::memory_order_relaxed)};
  auto guard = slot_lock_.lock();
  if (!guard.owns()) return kResultFalse;
  prepared_rate_ = rate;
  processing_.reset();
  processing_.emplace(std::move(state));
  // A nonzero value tells set_active() that a setup has succeeded, and process() refuses longer
  // blocks: after a setup for 512, a block of 513 frames is an invalid argument.
  max_block_ = static_cast<std::uint32_t>(setup->maxSamplesPerBlock);
  return kResultOk;
}

tresult PluginComponent::set_active(bool state) noexcept {
  if (state) {
    if (max_block_.load() == 0) return kResultFalse;
    active_ = true;
    return kResultOk;
  }
  // This clears processing_on_ too, so after a reactivation the host must call
  // set_processing(true) again before anything is rendered.
  stop_playing();
  return kResultOk;
}

tresult PluginComponent::set_processing(bool state) noexcept {
  if (state) {
    if (!active_) return kResultFalse;
    processing_on_ = true;
    return kResultOk;
  }
  // Unlike stop_playing(), this leaves active_ set, so processing can resume without another
  // activation.
  processing_on_ = false;
  links_.reset->store(1);
  links_.level->playing.store(0, std::memory_order_relaxed);
  return kResultOk;
}

tresult PluginComponent::activate_bus(int32 type, int32 dir, int32 index, bool state) noexcept {
  // Each media type has one output bus at index 0 and there are no inputs. Past this check, a type
  // that is not audio must be the event bus.
  if (index != 0 || dir != kOutput || (type != kAudio && type != kEvent)) return kInvalidArgument;
  (type == kAudio ? audio_bus_active_ : event_bus_active_).store(state);
  return kResultOk;
}

tresult PluginComponent::process(ProcessData* data) noexcept {
  // Until the first setup max_block_ is 0, so only empty blocks get past this test.
  if (data == nullptr || data->numSamples < 0 || static_cast<std::uint32_t>(data->numSamples) > max_block_.load()) {
    return kInvalidArgument;
  }
  // Hosts may send parameter changes with an empty block. They go to the shared level without the
  // slot lock, even while inactive, so a volume change made when stopped is kept.
  if (data->numSamples == 0) {
    audio::apply_parameter_changes(data->inputParameterChanges, 0, links_.level);
    return kResultOk;
  }
  audio::BlockContext block;
  block.events = event_bus_active_ ? data->outputEvents : nullptr;
  block.transport = TransportSnapshot::from_context(data->processContext);
  block.offline = data->processMode == kOffline;
  std::optional<OutputBuffers> buffers;
  // A block without outputs is valid and leaves buffers empty; outputs that cannot be turned into
  // buffers are an error.
  if (data->numOutputs != 0) {
    buffers = OutputBuffers::from_process_data(*data);
    if (!buffers) return kInvalidArgument;
  }
  if (!active_ || !processing_on_) {
    if (buffers) buffers->write_silence();
    return kResultOk;
  }
  // The audio thread must not wait, so it tries once. If setup_processing() holds the lock, this
  // block is silent and reported as kResultFalse.
  auto guard = slot_lock_.try_lock();
  if (!guard.owns()) {
    if (buffers) buffers->write_silence();
    return kResultFalse;
  }
  if (!processing_) return kResultFalse;
  block.state = &*processing_;
  if (buffers) {
    audio::render_into_outputs(block, data->inputParameterChanges, *buffers);
    // Silencing comes after rendering, so parameter changes, events and transport still pass
    // through the renderer while the audio bus is off.
    if (!audio_bus_active_) buffers->write_silence();
  } else {
    audio::render_block(block, data->inputParameterChanges, static_cast<std::size_t>(data->numSamples));
  }
  return kResultOk;
}

std::optional<std::string> PluginComponent::save_engine_state() {
  auto guard = engine_->lock.lock();
  if (!guard.owns()) return std::nullopt;
  return engine_->bridge.save_state();
}

bool PluginComponent::restore_engine_state(std::string_view bytes) {
  auto guard = engine_->lock.lock();
  if (!guard.owns()) return false;
  return engine_->bridge.restore_state(bytes);
}

tresult PluginComponent::get_state(IBStream* stream) {
  // Queued editor edits go out before the engine lock is taken, so the host's handler is not
  // called from here with that lock held.
  link_->flush_edits();
  const std::optional<std::string> bytes = save_engine_state();
  if (!bytes) return kResultFalse;
  return state_stream::write(stream, *bytes);
}

tresult PluginComponent::set_state(IBStream* stream) {
  std::string bytes;
  // A failed read returns its own code before the engine is touched, leaving the current document
  // as it was.
  if (const tresult read = state_stream::read(stream, bytes); read != kResultOk) return read;
  return restore_engine_state(bytes) ? kResultOk : kResultFalse;
}

PluginComponent* PluginComponent::build(PluginEngineBridge::Made engine) {
  return new PluginComponent(std::move(engine));
}

// The five tables and their entries.
struct ComponentTables {
  // A face pointer is the address of tables_[Slot], and tables_ is the first member, so stepping
  // back Slot pointers reaches the object. For the controller, slot 3, that is 24 bytes with
  // 8-byte pointers.
  template <std::size_t Slot>
  static PluginComponent& self(void* p) noexcept {
    return *reinterpret_cast<PluginComponent*>(static_cast<const void**>(p) - Slot);
  }

  // Turns an exception from the body into kResultFalse, since none may cross the host's C-style
  // call boundary.
  template <class F>
  static tresult guarded(F&& body) noexcept {
    try {
      return body();
    } catch (...) {
      return kResultFalse;
    }
  }

  // Instantiated per slot because self<Slot> steps back a different distance for each face.
  template <std::size_t Slot>
  static constexpr FUnknownTable unknown{
      [](void* p, TUID id, void** obj) { return self<Slot>(p).query_interface(id, obj); },
      [](void* p) { return self<Slot>(p).add_ref(); },
      [](void* p) { return self<Slot>(p).release(); },
  };

  template <std::size_t Slot>
  static constexpr IPluginBaseTable base{
      unknown<Slot>,
      [](void* p, void*) { return self<Slot>(p).initialize(); },
      [](void* p) { return guarded([&] { return self<Slot>(p).terminate(); }); },
  };

  static tresult bus_info(int32 type, int32 dir, int32 index, BusInfo* bus) noexcept {
    if (index != 0 || dir != kOutput || (type != kAudio && type != kEvent) || bus == nullptr) return kInvalidArgument;
    bus->mediaType = type;
    bus->direction = kOutput;
    bus->channelCount = type == kAudio ? 2 : 16;
    text::write_utf16(bus->name, type == kAudio ? "Stereo" : "MIDI");
    bus->busType = kMain;
    bus->flags = kDefaultActive;
    return kResultOk;
  }

  static constexpr IComponentTable component{
      base<PluginComponent::component>,
      [](void*, char* id) {
        if (id == nullptr) return kInvalidArgument;
        // There is no separate controller class, as this object answers IEditController itself.
        // The zeroed id and kResultFalse send the host to query the component instead.
        std::memset(id, 0, 16);
        return kResultFalse;
      },
      [](void*, int32) { return kResultOk; },
      [](void*, int32 type, int32 dir) -> int32 {
        return dir == kOutput && (type == kAudio || type == kEvent) ? 1 : 0;
      },
      [](void*, int32 type, int32 dir, int32 index, BusInfo* bus) { return bus_info(type, dir, index, bus); },
      [](void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; },
      [](void* p, int32 type, int32 dir, int32 index, TBool state) {
        return self<PluginComponent::component>(p).activate_bus(type, dir, index, state != 0);
      },
      [](void* p, TBool state) { return self<PluginComponent::component>(p).set_active(state != 0); },
      [](void* p, IBStream* s) { return guarded([&] { return self<PluginComponent::component>(p).set_state(s); }); },
      [](void* p, IBStream* s) { return guarded([&] { return self<PluginComponent::component>(p).get_state(s); }); },
  };

  static constexpr IAudioProcessorTable processor{
      unknown<PluginComponent::audio_processor>,
      [](void*, SpeakerArrangement*, int32 ins, SpeakerArrangement* outs, int32 n) {
        // The one accepted layout is no inputs and a single stereo output. A mono proposal, for
        // example, gets kResultFalse.
        return ins == 0 && n == 1 && outs != nullptr && outs[0] == kStereo ? kResultTrue : kResultFalse;
      },
      [](void*, int32 dir, int32 index, SpeakerArrangement* arr) {
        if (dir != kOutput || index != 0 || arr == nullptr) return kInvalidArgument;
        *arr = kStereo;
        return kResultOk;
      },
      [](void*, int32 size) { return size == kSample32 ? kResultTrue : kResultFalse; },
      [](void*) -> uint32 { return 0; },
      [](void* p, ProcessSetup* setup) {
        return guarded([&] { return self<PluginComponent::audio_processor>(p).setup_processing(setup); });
      },
      [](void* p, TBool state) { return self<PluginComponent::audio_processor>(p).set_processing(state != 0); },
      [](void* p, ProcessData* data) {
        return guarded([&] { return self<PluginComponent::audio_processor>(p).process(data); });
      },
      [](void* p) { return self<PluginComponent::audio_processor>(p).tail_samples(); },
  };

  using C = PluginComponent;
  static constexpr std::size_t E = PluginComponent::edit_controller;

  // Both entries that set state restore the same document, because processor and controller are
  // one object. Normalized and plain values differ by a factor of 100: 0.85 reads as 85, and a
  // plain 150 clamps to 1.0.
  static constexpr IEditControllerTable controller{
      base<E>,
      [](void* p, IBStream* s) { return guarded([&] { return self<E>(p).set_state(s); }); },
      [](void* p, IBStream* s) { return guarded([&] { return self<E>(p).set_state(s); }); },
      [](void* p, IBStream* s) { return guarded([&] { return self<E>(p).get_state(s); }); },
      [](void*) -> int32 { return 1; },
      [](void*, int32 index, ParameterInfo* info) {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        info->id = kVolumeId;
        text::write_utf16(info->title, "Volume");
        text::write_utf16(info->shortTitle, "Vol");
        text::write_utf16(info->units, "%");
        info->stepCount = 0;
        info->defaultNormalizedValue = kDefaultVolume;
        info->unitId = 0;
        info->flags = kCanAutomate;
        return kResultOk;
      },
      [](void*, ParamID id, ParamValue value, TChar* string) {
        if (id != kVolumeId || !std::isfinite(value) || string == nullptr) return kInvalidArgument;
        return guarded([&] {
          // VST3 passes the text field as a bare pointer to 128 UTF-16 units, so its length has to
          // be supplied here.
          text::write_utf16(std::span<char16_t>(string, 128), text::percent_text(value));
          return kResultOk;
        });
      },
      [](void*, ParamID id, TChar* string, ParamValue* value) {
        if (id != kVolumeId || string == nullptr || value == nullptr) return kInvalidArgument;
        return guarded([&] {
          const auto parsed = text::parse_percent(string);
          if (!parsed) return kResultFalse;
          *value = *parsed;
          return kResultOk;
        });
      },
      [](void*, ParamID, ParamValue v) -> ParamValue { return std::isnan(v) ? v : std::clamp(v, 0.0, 1.0) * 100.0; },
      [](void*, ParamID, ParamValue v) -> ParamValue { return std::isnan(v) ? v : std::clamp(v / 100.0, 0.0, 1.0); },
      [](void* p, ParamID id) -> ParamValue {
        return id == kVolumeId ? static_cast<double>(self<E>(p).level().gain.load(std::memory_order_relaxed)) : 0.0;
      },
      [](void* p, ParamID id, ParamValue v) {
        if (id != kVolumeId || !std::isfinite(v)) return kInvalidArgument;
        // The clamp keeps the shared gain between 0 and 1: a value of 1.3 is stored as 1.0.
        self<E>(p).level().gain.store(static_cast<float>(std::clamp(v, 0.0, 1.0)), std::memory_order_relaxed);
        return kResultOk;
      },
      [](void* p, IComponentHandler* handler) {
        return guarded([&] { return self<E>(p).link().set_component_handler(handler); });
      },
      [](void* p, const char* name) -> void* {
        auto& c = self<PluginComponent::edit_controller>(p);
        return create_plugin_view(c.engine_, c.links_, c.link_, name);
      },
  };

  static constexpr IProcessContextRequirementsTable requirements{
      unknown<PluginComponent::requirements>,
      [](void*) -> uint32 { return kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState; },
  };
};

namespace {
// The order must match Face, because interface_slot() results index these pointers once they are
// copied into tables_, and each table's entries step back by that same index.
const void* const kTables[5] = {&ComponentTables::base<0>, &ComponentTables::component, &ComponentTables::processor,
                                &ComponentTables::controller, &ComponentTables::requirements};
}  // namespace

PluginComponent::PluginComponent(PluginEngineBridge::Made engine)
    : tables_{kTables[0], kTables[1], kTables[2], kTables[3], kTables[4]},
      engine_(std::move(engine.engine)),
      links_(std::move(engine.links)),
      link_(std::make_shared<ControllerLink>()) {}

}  // namespace qz::player_kit::vst
