/*
 * Runs one VST3 plug-in through its raw function tables, from creation to unloading. create builds
 * the component, its processor and, where there is one, the controller, restores saved state and
 * calls prepare, which negotiates buses and switches processing on. Every render entry ends in the
 * HostBlock form of render, which validates the block, cuts it into chunks and passes each to
 * process_block. The handler's counters tie the parts together: prepare and install_mapping
 * remember the count they worked under, and rendering refuses to go on once it has moved. The
 * destructor undoes the setup in reverse dependency order.
 */
#include "vst3-host-core/runtime/plugin_instance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/com/memory_stream.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

// These helpers fetch an interface's function table. The interface pointer still has to be passed
// as the first argument of each call, as the COM layout demands.
const IComponentTable& component_table(void* c) { return com::table_of<IComponentTable>(c); }
const IAudioProcessorTable& processor_table(void* p) { return com::table_of<IAudioProcessorTable>(p); }
const IEditControllerTable& controller_table(void* c) { return com::table_of<IEditControllerTable>(c); }
const IPluginFactoryTable& factory_table(void* f) { return com::table_of<IPluginFactoryTable>(f); }

// initialize or terminate through the object's IPluginBase.
void terminate(void* object) noexcept {
  // An object without IPluginBase has nothing to terminate and is left alone. The query adds a
  // reference, which is given back right after the call.
  if (void* base = com::query_interface(object, iid::IPluginBase)) {
    (void)com::table_of<IPluginBaseTable>(base).terminate(base);
    com::release_interface(base);
  }
}

void connect_points(void* component, void* controller, bool connect) noexcept {
  void* a = com::query_interface(component, iid::IConnectionPoint);
  void* b = com::query_interface(controller, iid::IConnectionPoint);
  // Messages need both ends, so one missing connection point means neither side is told. Each side
  // is handed the other as its peer.
  if (a != nullptr && b != nullptr) {
    const auto& ta = com::table_of<IConnectionPointTable>(a);
    const auto& tb = com::table_of<IConnectionPointTable>(b);
    if (connect) {
      (void)ta.connect(a, b);
      (void)tb.connect(b, a);
    } else {
      (void)ta.disconnect(a, b);
      (void)tb.disconnect(b, a);
    }
  }
  com::release_interface(a);
  com::release_interface(b);
}

// Brings any request into the supported range, so a block of 0 becomes kMinBlock and no later step
// sees an empty block size.
std::uint64_t clamp_block(std::uint64_t block) { return std::clamp(block, kMinBlock, kMaxBlock); }

}  // namespace

Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::create(
    std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, BusRequest buses,
    ProcessConfig config, OutputSettings output, std::optional<SavedState> state) {
  // The identifier, the event selection and the capture settings are checked before any plug-in
  // object exists, so these failures have nothing to release.
  const auto class_id = descriptor::parse_uid(cls.uid);
  if (!class_id) return std::unexpected(class_id.error());
  std::optional<EventBusSelection> selection;
  if (output.event_buses) {
    auto normalised = buses::normalise_event_selection(std::move(*output.event_buses));
    if (!normalised) return std::unexpected(normalised.error());
    selection = std::move(*normalised);
  }
  auto capture = output_capture::build(std::move(output.capture));
  if (!capture) return std::unexpected(capture.error());

  // The host application and the component with its processor.
  HostApplication* host = HostApplication::allocate(host_name);
  void* factory = module->factory();
  void* component = nullptr;
  const tresult created =
      factory_table(factory).createInstance(factory, uid_bytes(*class_id), uid_bytes(iid::IComponent), &component);
  // A call that reports success but leaves the pointer null is also a failure; it is reported as
  // kNoInterface because there is no error code to pass on.
  if (created != kResultOk || component == nullptr) {
    com::release(host);
    return std::unexpected(
        Vst3HostError::abi_call("createInstance(IComponent)", created != kResultOk ? created : kNoInterface));
  }
  if (void* base = com::query_interface(component, iid::IPluginBase)) {
    const tresult r = com::table_of<IPluginBaseTable>(base).initialize(base, host->unknown());
    com::release_interface(base);
    // kNotImplemented is accepted as success. After a real failure the component is released
    // without terminate, as it was never initialized.
    if (r != kResultOk && r != kNotImplemented) {
      com::release_interface(component);
      com::release(host);
      return std::unexpected(Vst3HostError::abi_call("IPluginBase::initialize", r));
    }
  }
  void* processor = com::query_interface(component, iid::IAudioProcessor);
  if (processor == nullptr) {
    // The component is initialized by now, so it must be terminated before its last reference
    // goes.
    terminate(component);
    com::release_interface(component);
    com::release(host);
    return std::unexpected(Vst3HostError::abi_call("query IAudioProcessor", kNoInterface));
  }

  // From here the instance owns the raw pointers, and a later early return cleans up through the
  // destructor. Before this point each failure path has to release them by hand.
  std::unique_ptr<PluginInstance> instance(new PluginInstance);
  instance->class_ = std::move(cls);
  instance->capture_ = std::move(*capture);
  instance->bus_request_ = std::move(buses);
  instance->event_selection_ = std::move(selection);
  instance->module_ = std::move(module);
  instance->component_ = component;
  instance->processor_ = processor;
  instance->host_ = host;
  instance->handler_ = ComponentHandler::create();
  // Needs component, host, module and handler to be set already, since it queries, initializes and
  // connects with all four.
  instance->connect_controller();
  instance->changes_ = params::reserve_queues(kInstanceQueues);
  instance->events_ = InputEventList::create(kInstanceEvents);
  // Reserving the full limit here lets take_edits append on the render path without allocating.
  instance->pending_.reserve(kMaxPendingEdits);
  instance->offline_ = config.offline;
  instance->sample_rate_ = config.sample_rate;
  instance->max_block_ = clamp_block(config.max_block);

  // State goes in before prepare, so that the buses are negotiated with the restored plug-in. A
  // failed restore gives up the whole instance.
  if (state) {
    auto restored = restore_state(*state, component, instance->controller_, instance->separate_);
    if (!restored) return std::unexpected(restored.error());
    // prepare negotiates the layout anew just below, so these two notices need no further
    // reaction. Other restart flags stay set.
    instance->handler_->restart_flags.fetch_and(~static_cast<std::uint32_t>(kIoChanged | kLatencyChanged));
  }
  auto prepared = instance->prepare(config.sample_rate, instance->max_block_);
  if (!prepared) return std::unexpected(prepared.error());
  return instance;
}

Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::open(std::shared_ptr<SharedModule> module,
                                                                            FactoryClass cls,
                                                                            const std::string& host_name,
                                                                            double sample_rate,
                                                                            std::uint64_t max_block) {
  // Default buses, real-time mode, default output settings and no saved state.
  return create(std::move(module), std::move(cls), host_name, DefaultBuses{},
                ProcessConfig{sample_rate, max_block, false}, OutputSettings{}, std::nullopt);
}

Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::open_with_state(
    std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, ProcessConfig config,
    const std::optional<player::InsertState>& saved) {
  return open_with_state(std::move(module), std::move(cls), host_name, DefaultBuses{}, config, OutputSettings{}, saved);
}

Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::open_with_state(
    std::shared_ptr<SharedModule> module, FactoryClass cls, const std::string& host_name, BusRequest buses,
    ProcessConfig config, OutputSettings output, const std::optional<player::InsertState>& saved) {
  std::optional<SavedState> state;
  if (saved) {
    // Decoded against the class identifier while cls is still intact; it is moved into create only
    // afterwards. Bad state is refused before the plug-in is created.
    auto decoded = decode_saved_state(cls.uid, *saved);
    if (!decoded) return std::unexpected(decoded.error());
    state = std::move(*decoded);
  }
  return create(std::move(module), std::move(cls), host_name, std::move(buses), config, std::move(output),
                std::move(state));
}

void PluginInstance::connect_controller() {
  // A plug-in may implement component and controller in one object. Then separate_ stays false,
  // which keeps the destructor from terminating that object twice.
  if (void* same = com::query_interface(component_, iid::IEditController)) {
    controller_ = same;
    (void)controller_table(same).setComponentHandler(same, handler_->handler());
    return;
  }
  char cid[16] = {};
  // From here on, each early return leaves controller_ null. The instance still renders in that
  // case, but has no editor view.
  if (component_table(component_).getControllerClassId(component_, cid) != kResultOk) return;
  void* factory = module_->factory();
  void* controller = nullptr;
  if (factory_table(factory).createInstance(factory, cid, uid_bytes(iid::IEditController), &controller) != kResultOk ||
      controller == nullptr) {
    return;
  }
  // A separate controller is an object of its own and needs its own initialize with the same host.
  if (void* base = com::query_interface(controller, iid::IPluginBase)) {
    (void)com::table_of<IPluginBaseTable>(base).initialize(base, host_->unknown());
    com::release_interface(base);
  }
  (void)controller_table(controller).setComponentHandler(controller, handler_->handler());
  controller_ = controller;
  separate_ = true;
  void* a = com::query_interface(component_, iid::IConnectionPoint);
  void* b = com::query_interface(controller, iid::IConnectionPoint);
  // Remembered so that the destructor disconnects only what was connected here.
  connected_ = a != nullptr && b != nullptr;
  com::release_interface(a);
  com::release_interface(b);
  if (connected_) connect_points(component_, controller, true);
  // The controller starts from the component's state.
  MemoryStream* written = MemoryStream::create();
  StreamRef written_ref(written);
  if (component_table(component_).getState(component_, written->stream()) == kResultOk) {
    const auto bytes = MemoryStream::bytes(*written);
    // The controller gets a second stream made from the bytes, not the one the component has just
    // written to and whose position has moved.
    StreamRef copy(MemoryStream::from_bytes(bytes));
    (void)controller_table(controller).setComponentState(controller, copy.stream->stream());
  }
}

// Goes down in the order VST3 asks for: processing off first, then inactive. The two flags make
// repeated calls harmless, so prepare, its failure path and the destructor can all call it.
void PluginInstance::stop() noexcept {
  if (processing_) {
    (void)processor_table(processor_).setProcessing(processor_, 0);
    processing_ = false;
  }
  if (active_) {
    (void)component_table(component_).setActive(component_, 0);
    active_ = false;
  }
}

PluginInstance::~PluginInstance() {
  stop();
  // Disconnecting, clearing the handler and terminating all need live objects, so they come before
  // any reference is released. The separate controller is terminated before the component.
  if (connected_) connect_points(component_, controller_, false);
  if (controller_ != nullptr) {
    (void)controller_table(controller_).setComponentHandler(controller_, nullptr);
    if (separate_) terminate(controller_);
  }
  terminate(component_);
  // The processor and controller references go before the component's, so
  // that a plug-in which counts its faces separately can free the object at
  // once rather than keeping it until its module unloads.
  com::release_interface(processor_);
  com::release_interface(controller_);
  com::release_interface(component_);
  com::release(host_);
  com::release(handler_);
  com::release(changes_);
  com::release(events_);
  // The module goes last: the plug-in's code must stay loaded until here.
  module_.reset();
}

// Brings the plug-in from any state to processing at the given rate and block size. Success means
// active_ and processing_ are set and reload_seen_ matches the handler; any failure after the rate
// check leaves processing off.
Result<void, Vst3HostError> PluginInstance::prepare(double sample_rate, std::uint64_t requested_block) {
  // The finite test comes first because a rate that is not a number would pass both range
  // comparisons.
  if (!std::isfinite(sample_rate) || sample_rate < kMinRate || sample_rate > kMaxRate) {
    return std::unexpected(Vst3HostError::audio_configuration("invalid rate " + rate_text(sample_rate)));
  }
  const std::uint64_t block = clamp_block(requested_block);
  // Nothing is done if the running setup still fits. Prepared at 48000 with 512 samples, a request
  // for 48000 and 256 returns here and keeps 512 as max_block_, while 1024 prepares again.
  if (active_ && processing_ && std::abs(sample_rate_ - sample_rate) < 0.5 && block <= max_block_ &&
      handler_->reload_counter.load() == reload_seen_) {
    return {};
  }
  // Makes install_mapping refuse an assignment table that is being read while this preparation
  // runs.
  handler_->mapping_counter.fetch_add(1);
  // Buses and processing setup may only be changed while the component is inactive.
  stop();
  if (capture_) output_capture::reset(*capture_);
  // Taken before negotiation, so that a reload request raised during the steps below shows up as a
  // difference at the end.
  std::uint32_t reload = handler_->reload_counter.load();
  // Every failure below goes through this, so a half prepared plug-in is switched off again and
  // ready_status refuses to render.
  const auto fail = [this](Vst3HostError error) -> Result<void, Vst3HostError> {
    stop();
    return std::unexpected(std::move(error));
  };
  // Null means default buses. The two cases differ in when the plan is known: default buses get it
  // from negotiation, an explicit layout only from the check after activation.
  auto* layout = std::get_if<ExplicitLayout>(&bus_request_);
  BusPlan plan;
  std::pair<std::size_t, std::size_t> counts{0, 0};
  if (layout == nullptr) {
    const auto& request = std::get<DefaultBuses>(bus_request_);
    auto negotiated = buses::negotiate_default(component_, processor_, request.sidechain_mode, request.sidechain_bus);
    if (!negotiated) return fail(negotiated.error());
    plan = std::move(*negotiated);
  } else {
    auto negotiated = topology::negotiate_arrangements(component_, processor_, *layout);
    if (!negotiated) return fail(negotiated.error());
    counts = *negotiated;
  }
  // block is the largest chunk the plug-in will be given; render cuts longer blocks to this size.
  ProcessSetup setup{offline_ ? kOffline : kRealtime, kSample32, static_cast<int32>(block), sample_rate};
  const tresult setup_result = processor_table(processor_).setupProcessing(processor_, &setup);
  if (setup_result != kResultOk) return fail(Vst3HostError::abi_call("setupProcessing", setup_result));
  if (layout == nullptr) {
    if (auto activated = buses::activate_planned(component_, plan); !activated) return fail(activated.error());
  } else if (auto activated = buses::activate_audio_buses(component_, *layout); !activated) {
    return fail(activated.error());
  }
  // Without a selection the first event input is switched on and any result is ignored; a chosen
  // set of buses must activate or the preparation fails.
  if (!event_selection_) {
    buses::activate_first_event_input(component_);
  } else if (auto activated = buses::activate_event_buses(component_, kInput, event_selection_->buses); !activated) {
    return fail(activated.error());
  }
  if (capture_) {
    if (auto outputs = output_capture::activate_event_outputs(*capture_, component_); !outputs)
      return fail(outputs.error());
  }
  const tresult active = component_table(component_).setActive(component_, 1);
  // kNotImplemented passes, here and for setProcessing below: a plug-in without these calls can
  // still process.
  if (active != kResultOk && active != kNotImplemented) return fail(Vst3HostError::abi_call("setActive(1)", active));
  // Set at once, so that a failure in a later step makes stop deactivate the component.
  active_ = true;
  if (layout != nullptr) {
    // Arrangement changes during negotiation may restart the plug-in; the
    // layout it then keeps is checked instead.
    reload = handler_->reload_counter.load();
    auto verified = topology::verify_layout(component_, processor_, *layout, counts.first, counts.second);
    if (!verified) return fail(verified.error());
    plan = topology::plan_of(*verified);
  }
  if (capture_) {
    if (auto loaded = output_capture::load_event_output_buses(*capture_, component_); !loaded)
      return fail(loaded.error());
  }
  if (event_selection_) {
    auto table = buses::read_event_buses(component_, kInput, event_selection_->buses);
    if (!table) return fail(table.error());
    // The table read after activation is what check_input_events looks up buses and channels in.
    event_selection_->table = std::move(*table);
  }
  reload_seen_ = reload;
  // Buffers are rebuilt only when the bus plan has changed, but are fitted to the block size each
  // time.
  if (buses::plan_differs(plan, buffers_)) buffers_ = buses::build_buffers(plan, block);
  buses::resize_buffers(buffers_, block);
  const tresult processing = processor_table(processor_).setProcessing(processor_, 1);
  if (processing != kResultOk && processing != kNotImplemented) {
    return fail(Vst3HostError::abi_call("setProcessing(1)", processing));
  }
  processing_ = true;
  // A reload request that came during the steps above means the plan may no longer describe the
  // plug-in, so the caller has to prepare again.
  if (handler_->reload_counter.load() != reload_seen_) {
    return fail(Vst3HostError::plain(Vst3HostErrorKind::AudioLayoutNeedsPreparation));
  }
  // Stored only on success. After a failure the old values remain, but with processing_ false they
  // cannot trigger the early return above.
  sample_rate_ = sample_rate;
  max_block_ = block;
  return {};
}

// Tells whether a block may be rendered now. With a reload pending, the error names what has to be
// prepared again: event inputs first, then captured event outputs, then the audio layout.
Result<void, Vst3HostError> PluginInstance::ready_status() const noexcept {
  // Checked first and only in offline mode; a real-time instance relies on the reload count below.
  if (offline_ && (handler_->restart_flags.load() & 0xBU) != 0) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::BounceLayoutChanged));
  }
  if (!processing_) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::SharedProcessorUnavailable));
  if (handler_->reload_counter.load() == reload_seen_) return {};
  if (event_selection_) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::EventInputsNeedPreparation));
  if (capture_ && !capture_->settings.event_buses.empty()) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::EventOutputsNeedPreparation));
  }
  return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::AudioLayoutNeedsPreparation));
}

Result<void, Vst3HostError> PluginInstance::render_stereo(std::span<float> left, std::span<float> right,
                                                          const RenderDescription& block) noexcept {
  // An explicit layout may have other buses than one stereo pair, so this entry refuses it.
  if (std::holds_alternative<ExplicitLayout>(bus_request_)) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::PlanarEntryPointRequired));
  }
  const std::size_t frames = std::min(left.size(), right.size());
  return render(frames, block, left.first(frames), right.first(frames));
}

void PluginInstance::take_edits() noexcept {
  auto& h = *handler_;
  // The render path must not wait for a thread that is filing edits. If the lock is taken, the
  // edits stay with the handler and go out with a later block.
  std::unique_lock guard(h.lock.mutex, std::try_to_lock);
  if (!guard.owns_lock() || h.lock.poisoned) return;
  // pending_ never grows past kMaxPendingEdits, so the subtraction cannot wrap and the insert
  // stays within the reserved storage. What does not fit is left in the handler, in order.
  const std::size_t room = kMaxPendingEdits - pending_.size();
  const std::size_t n = std::min(room, h.edits.size());
  pending_.insert(pending_.end(), h.edits.begin(), h.edits.begin() + static_cast<std::ptrdiff_t>(n));
  h.edits.erase(h.edits.begin(), h.edits.begin() + static_cast<std::ptrdiff_t>(n));
}

// Gives the musical position of the chunk that starts offset samples into the block, either asked
// from a process clock or worked out from the transport.
Result<ChunkContext, Vst3HostError> PluginInstance::chunk_context(const HostTransport& transport, std::uint64_t offset,
                                                                  std::uint64_t length) const noexcept {
  if (transport.state == TransportState::ProcessClock) {
    const auto invalid = [offset]() -> Result<ChunkContext, Vst3HostError> {
      return std::unexpected(Vst3HostError::with_counts(Vst3HostErrorKind::InvalidClockPosition, {offset, 0, 0, 0}));
    };
    const ProcessClock* clock = transport.clock;
    if (clock == nullptr || clock->chunk == nullptr) return invalid();
    auto answer = clock->chunk(clock->context, offset, length);
    if (!answer) return answer;
    const ChunkContext& c = *answer;
    // The clock may cover less than was asked for, but not more.
    if (c.frames > length) {
      return std::unexpected(
          Vst3HostError::with_counts(Vst3HostErrorKind::ClockOverrun, {c.frames, offset, length, 0}));
    }
    // Clock answers are checked rather than corrected: the bar must not start after the current
    // position, and a cycle must end after it starts.
    const bool valid = std::isfinite(c.project_quarters) && c.numerator > 0 && c.denominator > 0 &&
                       std::isfinite(c.tempo) && c.tempo > 0.0 &&
                       (!c.bar_position || (std::isfinite(*c.bar_position) && *c.bar_position <= c.project_quarters)) &&
                       (!c.cycle || (std::isfinite(c.cycle->first) && std::isfinite(c.cycle->second) &&
                                     c.cycle->first < c.cycle->second));
    if (!valid) return invalid();
    return answer;
  }
  HostTransport t = transport;
  if (t.state == TransportState::None) {
    // Without a transport the whole record is replaced: 120 beats per minute in 4/4 from position
    // zero, stopped.
    t = HostTransport{sample_rate_, 120.0, 0, 0.0, 4, 4, TransportState::None};
  }
  ChunkContext c;
  // Transport values are repaired instead of refused: a tempo of 1000 becomes 400, one that is not
  // finite becomes 120, and a time signature part below 1 becomes 1.
  c.tempo = std::isfinite(t.tempo) ? std::clamp(t.tempo, 20.0, 400.0) : 120.0;
  c.numerator = std::max(t.numerator, 1);
  c.denominator = std::max(t.denominator, 1);
  c.sample_rate = sample_rate_;
  std::int64_t samples = 0;
  // A sum beyond the signed range stays at the maximum, where plain signed addition would be
  // undefined.
  if (__builtin_add_overflow(
          t.project_samples,
          static_cast<std::int64_t>(std::min<std::uint64_t>(offset, std::numeric_limits<std::int64_t>::max())),
          &samples)) {
    samples = std::numeric_limits<std::int64_t>::max();
  }
  c.project_samples = samples;
  // The prepared rate wins and the transport's rate is the fallback. With neither usable, rate
  // stays 0 and the position is not advanced, which avoids a division by zero.
  double rate = 0.0;
  if (std::isfinite(sample_rate_) && sample_rate_ > 0.0) {
    rate = sample_rate_;
  } else if (std::isfinite(t.sample_rate) && t.sample_rate > 0.0) {
    rate = t.sample_rate;
  }
  c.project_quarters = t.project_quarters;
  // At 120 beats per minute and 48000 Hz, an offset of 24000 samples adds 2 * 24000 / 48000 = 1
  // quarter.
  if (rate > 0.0) c.project_quarters += c.tempo / 60.0 * static_cast<double>(offset) / rate;
  c.playing = t.state == TransportState::Playing;
  c.frames = length;
  return c;
}

Result<void, Vst3HostError> PluginInstance::prepare_midi_mapping(MappingSettings settings) {
  // Taken before the assignments are read, so a change during the reading is noticed by
  // install_mapping.
  const std::uint32_t counter = handler_->mapping_counter.load();
  auto read = midimapping::read_controller_assignments(component_, controller_, std::move(settings), counter);
  if (!read) return std::unexpected(read.error());
  return install_mapping(std::move(*read), counter);
}

Result<void, Vst3HostError> PluginInstance::restore_controller_assignments(const MidiControllerMapping& captured) {
  const std::uint32_t counter = handler_->mapping_counter.load();
  // The size is checked before the copy, so an oversized table costs no memory. Running out of
  // memory during the copy is turned into an error as well.
  if (captured.assignments.size() > kMaxMappingLimit) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::InvalidMidiMapping));
  }
  MidiControllerMapping copy;
  try {
    copy = captured;
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        Vst3HostError::with_counts(Vst3HostErrorKind::MidiMappingLimit, {captured.settings.limit, 0, 0, 0}));
  }
  // The table now stands for this instance's current assignments.
  copy.counter = counter;
  return install_mapping(std::move(copy), counter);
}

// Queues for the mapped parameters besides the automation lanes and edits,
// then the mapping, unless the plug-in changed its assignments meanwhile.
Result<void, Vst3HostError> PluginInstance::install_mapping(MidiControllerMapping mapping, std::uint32_t counter) {
  InputParameterChanges* queues = nullptr;
  const std::size_t current = mapping_ ? mapping_->distinct_parameters : 0;
  // The present queues are kept when the new mapping needs no more parameters than the old one.
  if (mapping.distinct_parameters > current) {
    // With 40 mapped parameters this asks for 40 + kMaxAutomationLanes + 128 queues. Adding in 64
    // bits keeps the sum from wrapping before the limit test.
    const std::uint64_t count = std::uint64_t{mapping.distinct_parameters} + kMaxAutomationLanes + 128;
    if (count > kMaxMappingLimit) return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::InvalidMidiMapping));
    queues = params::try_reserve_queues(static_cast<std::size_t>(count));
    if (queues == nullptr) {
      return std::unexpected(
          Vst3HostError::with_counts(Vst3HostErrorKind::MidiMappingLimit, {mapping.settings.limit, 0, 0, 0}));
    }
  }
  // Compared last, after the slow work. On a mismatch the new queues are released, and the old
  // mapping and queues stay in use.
  if (handler_->mapping_counter.load() != counter) {
    if (queues != nullptr) com::release(queues);
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::MidiMappingChanged));
  }
  if (queues != nullptr) {
    com::release(changes_);
    changes_ = queues;
  }
  mapping_ = std::move(mapping);
  return {};
}

Result<void, Vst3HostError> PluginInstance::render(std::uint64_t frames, const RenderDescription& description,
                                                   std::span<float> left, std::span<float> right) noexcept {
  HostBlock block;
  block.notes = description.notes;
  block.controllers = description.controllers;
  block.mapped = description.mapped;
  block.transport = description.transport;
  block.lanes = description.lanes;
  // Carries no side chain, raw events or routing; those can only come in through a HostBlock.
  return render_captured(frames, block, RenderAudio{std::nullopt, left, right});
}

Result<void, Vst3HostError> PluginInstance::render_captured(std::uint64_t frames, const HostBlock& block,
                                                            const RenderAudio& audio) noexcept {
  if (!capture_) return render(frames, block, audio);
  // Captured output belongs to one block. It is emptied before rendering and again after a
  // failure, so events of a half rendered block are not left behind.
  output_capture::reset(*capture_);
  auto rendered = render(frames, block, audio);
  if (!rendered) {
    output_capture::reset(*capture_);
    return rendered;
  }
  return output_capture::finish_block(*capture_, frames);
}

namespace {

// The bus of a prepared event input table (ascending by index).
const EventBusInfo* find_event_bus(const std::vector<EventBusInfo>& table, std::int64_t bus) noexcept {
  // The range is tested before the cast, because a bus of -1 would otherwise turn into 4294967295.
  if (bus < 0 || bus > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  const auto index = static_cast<std::uint32_t>(bus);
  // Binary search, so the table has to stay sorted by index. It finds the first index not below
  // the wanted one, which must then be compared for equality.
  const auto it = std::lower_bound(table.begin(), table.end(), index,
                                   [](const EventBusInfo& b, std::uint32_t i) { return b.index < i; });
  return it != table.end() && it->index == index ? &*it : nullptr;
}

bool has_channel(const EventBusInfo& bus, std::int64_t channel) noexcept {
  return channel >= 0 && channel < bus.channels;
}

// Offsets in messages: negative ones are shown as 0.
std::uint64_t shown(std::int64_t offset) noexcept { return offset < 0 ? 0 : static_cast<std::uint64_t>(offset); }

Vst3HostError invalid_event(std::int64_t bus, std::int64_t offset) {
  return Vst3HostError::with_counts(Vst3HostErrorKind::InvalidInputEvent,
                                    {static_cast<std::uint32_t>(bus), shown(offset), 0, 0});
}

// VST3 puts the channel first in these three event types, which lets the caller read it through
// noteOn for each of them. Other types are not tested for a channel.
bool carries_channel(const Event& e) noexcept {
  return e.type == kNoteOnEvent || e.type == kNoteOffEvent || e.type == kPolyPressureEvent;
}

}  // namespace

Result<void, Vst3HostError> PluginInstance::check_input_events(std::uint64_t frames,
                                                               const HostBlock& block) const noexcept {
  // With neither raw events nor a selection there is no bus table to check against, and the block
  // passes as it is.
  if (!block.raw_events && !event_selection_) return {};
  // Raw events need a prepared selection whose table is still current; after a reload the table
  // may describe buses that are gone.
  if (!processing_ || !event_selection_ || handler_->reload_counter.load() != reload_seen_) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::EventInputsNeedPreparation));
  }
  if (block.routing) {
    // Compared exactly: sample offsets routed for another rate or block length would land in the
    // wrong place.
    if (block.routing->sample_rate != sample_rate_) {
      Vst3HostError e = Vst3HostError::plain(Vst3HostErrorKind::EventRoutingRateMismatch);
      e.rates = {block.routing->sample_rate, sample_rate_};
      return std::unexpected(std::move(e));
    }
    if (block.routing->frames != frames) {
      return std::unexpected(Vst3HostError::with_counts(Vst3HostErrorKind::EventRoutingFrameMismatch,
                                                        {frames, block.routing->frames, 0, 0}));
    }
  }
  const std::span<const RawEvent> raw = block.raw_events.value_or(std::span<const RawEvent>{});
  // Notes and raw events share one list. Their total is tested here because the list silently
  // drops what does not fit.
  if (block.notes.size() + raw.size() > events_->events.size()) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::EventInputStorageExceeded));
  }
  const auto& table = event_selection_->table;
  for (const auto& note : block.notes) {
    // Note gates carry no bus number and always go to bus 0, so that bus must be in the selection.
    const EventBusInfo* bus = find_event_bus(table, 0);
    if (bus == nullptr || !has_channel(*bus, note.channel))
      return std::unexpected(invalid_event(0, note.sample_offset));
  }
  for (const auto& r : raw) {
    const EventBusInfo* bus = find_event_bus(table, r.event.busIndex);
    // frames is capped before the cast so that a huge count cannot turn negative.
    const bool valid = r.offset < static_cast<std::int64_t>(
                                      std::min<std::uint64_t>(frames, std::numeric_limits<std::int64_t>::max())) &&
                       bus != nullptr && (!carries_channel(r.event) || has_channel(*bus, r.event.noteOn.channel));
    if (!valid) return std::unexpected(invalid_event(r.event.busIndex, r.offset));
  }
  for (const auto& m : block.controllers) {
    const EventBusInfo* bus = find_event_bus(table, m.bus);
    if (bus == nullptr || !has_channel(*bus, m.channel)) return std::unexpected(invalid_event(m.bus, m.offset));
  }
  return {};
}

Result<void, Vst3HostError> events::convert_note_gates(InputEventList& list,
                                                       std::span<const player::PluginNoteEvent> gates,
                                                       std::uint64_t start, std::uint64_t end, std::uint64_t frames,
                                                       const ProcessClock* clock) noexcept {
  // Emptying comes first and happens without any gates too, which removes the events of the
  // previous chunk.
  list.clear();
  for (const auto& note : gates) {
    // Stray offsets are pulled into the block: with 512 frames, -5 becomes 0 and 9000 becomes 511.
    // frames must not be 0, which render makes sure of by returning early.
    const std::uint64_t at = static_cast<std::uint64_t>(
        std::clamp<std::int64_t>(note.sample_offset, 0, static_cast<std::int64_t>(frames - 1)));
    // The window includes start and excludes end, so a note on a chunk border falls into exactly
    // one chunk.
    if (at < start || at >= end) continue;
    Event e{};
    e.busIndex = 0;
    // Offsets in the list count from the chunk: a note at 700 in the chunk from 512 to 1024 gets
    // 188.
    e.sampleOffset = static_cast<int32>(at - start);
    if (clock != nullptr) {
      // A process clock gives each note its musical position.
      const auto invalid = Vst3HostError::with_counts(Vst3HostErrorKind::InvalidClockPosition, {at, 0, 0, 0});
      if (clock->position == nullptr) return std::unexpected(invalid);
      auto position = clock->position(clock->context, at);
      if (!position) return std::unexpected(position.error());
      if (!std::isfinite(*position)) return std::unexpected(invalid);
      e.ppqPosition = *position;
      e.flags = 0;
    } else {
      e.flags = kIsLive;
    }
    // A velocity that is not finite becomes 0, and the rest is limited to 0 through 1.
    const float velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0F, 1.0F) : 0.0F;
    if (note.kind == 0) {
      e.type = kNoteOnEvent;
      e.noteOn = NoteOnEvent{note.channel, note.pitch, 0.0F, velocity, 0, note.note_id};
    } else {
      e.type = kNoteOffEvent;
      e.noteOff = NoteOffEvent{note.channel, note.pitch, velocity, note.note_id, 0.0F};
    }
    (void)list.push(e);  // a full list drops the event
  }
  return {};
}

Result<void, Vst3HostError> PluginInstance::fill_events(const HostBlock& block, std::uint64_t frames,
                                                        std::uint64_t start, std::uint64_t end) noexcept {
  const ProcessClock* clock = block.transport.state == TransportState::ProcessClock ? block.transport.clock : nullptr;
  // Must run before the raw events are added, because the conversion empties the list.
  if (auto converted = events::convert_note_gates(*events_, block.notes, start, end, frames, clock); !converted) {
    return converted;
  }
  if (block.raw_events) {
    return events::append_event(*events_, *block.raw_events, static_cast<std::int64_t>(start),
                                static_cast<std::int64_t>(end));
  }
  return {};
}

// Renders in place: left and right are input and output. Checks that concern the whole block come
// before the first chunk, but a failure in a later chunk leaves the earlier ones already written.
Result<void, Vst3HostError> PluginInstance::render(std::uint64_t frames, const HostBlock& block,
                                                   const RenderAudio& audio) noexcept {
  if (auto ready = ready_status(); !ready) return ready;
  const auto lanes = automation::validate_lanes(block.lanes, frames, max_lanes_);
  if (!lanes) return std::unexpected(Vst3HostError::of_automation(lanes.error()));
  // Slices shorter than the block would be read and written past their end.
  if (audio.left.size() < frames || audio.right.size() < frames) {
    return std::unexpected(Vst3HostError::with_counts(Vst3HostErrorKind::StereoInputMismatch,
                                                      {audio.left.size(), audio.right.size(), 0, 0}));
  }
  if (audio.sidechain) {
    const auto& side = *audio.sidechain;
    if (side.left.size() < frames) {
      return std::unexpected(
          Vst3HostError::with_counts(Vst3HostErrorKind::SidechainFrameCount, {0, side.left.size(), frames, 0}));
    }
    // A mono side chain does not use its right span, so its length is not tested. The first count
    // in the error is the channel, 0 for left and 1 for right.
    if (!side.mono && side.right.size() < frames) {
      return std::unexpected(
          Vst3HostError::with_counts(Vst3HostErrorKind::SidechainFrameCount, {1, side.right.size(), frames, 0}));
    }
  }
  if (auto checked = check_input_events(frames, block); !checked) return checked;
  // An empty block still passes the checks above, but takes no edits and does not call the
  // plug-in.
  if (frames == 0) return {};
  // The changes are gathered once for the block, along with the mapping count they belong to.
  const auto collected = midimapping::collect_mapped_changes(midi_mapping(), handler_->mapping_counter.load(),
                                                             block.controllers, block.mapped, frames, block.lanes);
  if (!collected) return std::unexpected(collected.error());
  const std::span<const MappedChange> mapped = collected->changes;
  // The mapping must stay the one the changes were read under.
  const auto mapping_still_valid = [&]() -> Result<void, Vst3HostError> {
    if (collected->used && handler_->mapping_counter.load() != collected->counter) {
      return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::MidiMappingChanged));
    }
    return {};
  };
  // Taken only after the checks, so a refused block leaves the edits with the handler.
  take_edits();
  for (std::uint64_t start = 0; start < frames;) {
    // With max_block_ 512 and no other splits, 1200 frames run as 0 to 512, 512 to 1024 and 1024
    // to 1200. Automation and mapped changes can end a chunk earlier.
    std::uint64_t end = start + std::min(frames - start, max_block_);
    end = automation::next_split(block.lanes, end, start);
    end = midiinput::limit_chunk_end(mapped, start, end);
    // An empty chunk would keep start in place and loop forever.
    if (end <= start) std::abort();  // a nonempty host chunk
    auto context = chunk_context(block.transport, start, end - start);
    if (!context) return std::unexpected(context.error());
    // The queues are reused for each chunk, so the points of the last one have to go before new
    // ones are written.
    params::clear_changes(*changes_);
    if (auto written = automation::write_chunk(block.lanes, *changes_, start, end); !written) {
      return std::unexpected(Vst3HostError::of_automation(written.error()));
    }
    const auto controllers = midiinput::write_controller_changes(mapped, *changes_, start, end);
    if (!controllers) return std::unexpected(controllers.error());
    // Edits from the handler go out with the first chunk only.
    if (start == 0) {
      // Three lanes and two controller changes, for example, give a limit of 133.
      const std::size_t limit = block.lanes.size() + *controllers + 128;
      for (const auto& edit : pending_) {
        // Automation, or a mapped change at the block start, takes precedence over an edit of the
        // same parameter; that edit is dropped when pending_ is cleared.
        if (automation::has_lane(block.lanes, edit.id) || midiinput::has_change_at_start(mapped, edit.id)) continue;
        // An offset past this chunk is moved to its last sample: 900 becomes 511 when the chunk
        // ends at 512.
        const std::int32_t offset =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(edit.offset, 0, static_cast<std::int64_t>(end - 1)));
        params::write_point(*changes_, edit.id, edit.value, offset, limit);
      }
      pending_.clear();
    }
    if (auto filled = fill_events(block, frames, start, end); !filled) return filled;
    // Checked right before the plug-in runs and again after it, since the plug-in can change its
    // assignments at any time, even inside process.
    if (auto valid = mapping_still_valid(); !valid) return valid;
    const std::size_t n = static_cast<std::size_t>(end - start);
    std::optional<SidechainInput> side;
    if (audio.sidechain) {
      side = SidechainInput{audio.sidechain->left.subspan(start, n),
                            audio.sidechain->mono ? std::span<const float>{} : audio.sidechain->right.subspan(start, n),
                            audio.sidechain->mono};
    }
    const auto bound = buses::bind_chunk(buffers_, audio.left.subspan(start, n), audio.right.subspan(start, n), n,
                                         side ? &*side : nullptr);
    auto processed = process_block(*context, start, end, bound);
    // Copied only after success, so the failing chunk's part of the caller's buffers is not
    // replaced by its output.
    if (processed) buses::copy_main_output(buffers_, audio.left.subspan(start, n), audio.right.subspan(start, n), n);
    // Done before the error return, so raw events do not stay in the list after a failed call
    // either.
    if (block.raw_events) events_->clear();
    if (!processed) return processed;
    if (auto valid = mapping_still_valid(); !valid) return valid;
    start = end;
  }
  return {};
}

Result<void, Vst3HostError> PluginInstance::process_block(const ChunkContext& context, std::uint64_t start,
                                                          std::uint64_t end, const BoundBuses& bound) noexcept {
  // Tested before and after process: a reload request can come between two chunks or from within
  // the call itself.
  if (auto ready = ready_status(); !ready) return ready;
  ProcessContext pc{};
  // The state bits tell the plug-in which fields hold real values. Bar, cycle and continuous time
  // are optional, so each sets its bit only together with its field.
  pc.state = kProjectTimeMusicValid | kTempoValid | kTimeSigValid | (context.playing ? kPlaying : 0U);
  if (context.bar_position) {
    pc.state |= kBarPositionValid;
    pc.barPositionMusic = *context.bar_position;
  }
  if (context.cycle) {
    pc.state |= kCycleValid | kCycleActive;
    pc.cycleStartMusic = context.cycle->first;
    pc.cycleEndMusic = context.cycle->second;
  }
  if (context.continuous_samples) {
    pc.state |= kContTimeValid;
    pc.continousTimeSamples = *context.continuous_samples;
  }
  pc.sampleRate = sample_rate_;
  pc.projectTimeSamples = context.project_samples;
  pc.projectTimeMusic = context.project_quarters;
  pc.tempo = context.tempo;
  pc.timeSigNumerator = context.numerator;
  pc.timeSigDenominator = context.denominator;
  ProcessData data{};
  data.processMode = offline_ ? kOffline : kRealtime;
  data.symbolicSampleSize = kSample32;
  // Relative to the chunk, like the event offsets; the bound buffers start at the chunk as well.
  data.numSamples = static_cast<int32>(end - start);
  data.numInputs = bound.input_count;
  data.numOutputs = bound.output_count;
  data.inputs = bound.inputs;
  data.outputs = bound.outputs;
  data.inputParameterChanges = params::changes_for_process(*changes_);
  data.inputEvents = events_->for_process();
  if (capture_) {
    // Capture is told the chunk's start, as the plug-in itself only sees offsets within the chunk.
    auto outputs = output_capture::begin_block(*capture_, start, end - start);
    if (!outputs) return std::unexpected(outputs.error());
    data.outputEvents = outputs->events;
    data.outputParameterChanges = outputs->parameters;
  }
  // pc and data live on this stack frame, so the pointers are valid only during the call.
  data.processContext = &pc;
  const tresult r = processor_table(processor_).process(processor_, &data);
  if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("IAudioProcessor::process", r));
  return ready_status();
}

std::uint32_t PluginInstance::latency_samples() const noexcept {
  // Asked from the plug-in on each call and not cached, so a latency that changed with the last
  // preparation is seen.
  return processor_table(processor_).getLatencySamples(processor_);
}

void* PluginInstance::create_editor_view() const noexcept {
  // Null covers both a plug-in without a controller and one that offers no editor. No reference to
  // the view is kept here, so releasing it is up to the caller.
  if (controller_ == nullptr) return nullptr;
  auto* controller = static_cast<vst3::Object<vst3::IEditControllerTable>*>(controller_);
  return controller->table->createView(controller, "editor");
}

}  // namespace qz::vst3_host
