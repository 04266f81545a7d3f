// Moving a hosted plug-in's state: reading the component and controller
// blobs through memory streams, their Base64 fields in a saved insert, and
// writing them back into a fresh instance before its first preparation.
#include <string>

#include "platform/digest/base64.hpp"
#include "vst3-host-core/bundle/inspect.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/com/memory_stream.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host {

using namespace vst3;

namespace {

const IComponentTable& component_table(void* c) { return com::table_of<IComponentTable>(c); }
const IEditControllerTable& controller_table(void* c) { return com::table_of<IEditControllerTable>(c); }

// Separates three outcomes: an error for bad Base64, no value, and a blob. Empty text can mean
// either of the last two, and empty_is_blob chooses: the component's field becomes a blob of zero
// bytes, the controller's becomes no state.
Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> decode_field(const std::string& text,
                                                                             bool empty_is_blob) {
  if (text.empty()) {
    if (empty_is_blob) return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{});
    return std::optional<std::vector<std::uint8_t>>{};
  }
  auto decoded = digest::decode_base64(text);
  if (!decoded) return std::unexpected(Vst3HostError::state_encoding("invalid Base64 text"));
  return std::optional<std::vector<std::uint8_t>>(std::move(*decoded));
}

}  // namespace

// Lets the plug-in write into a memory stream and copies the bytes out. The result has two layers:
// an error when the call fails, and an empty optional when the plug-in does not implement it. A
// call that succeeds but writes nothing gives a blob of zero bytes, which is not the same as no
// state.
Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> PluginInstance::read_component_state(void* component) {
  StreamRef stream(MemoryStream::create());
  const tresult r = component_table(component).getState(component, stream.stream->stream());
  if (r == kResultOk) return std::optional(MemoryStream::bytes(*stream.stream));
  if (r == kNotImplemented) return std::optional<std::vector<std::uint8_t>>{};
  return std::unexpected(Vst3HostError::abi_call("IComponent::getState", r));
}

// A null controller has no state, which is how callers leave out a controller that is not
// separate. With strict unset, a failing call also counts as no state.
Result<std::optional<std::vector<std::uint8_t>>, Vst3HostError> PluginInstance::read_controller_state(void* controller,
                                                                                                      bool strict) {
  if (controller == nullptr) return std::optional<std::vector<std::uint8_t>>{};
  StreamRef stream(MemoryStream::create());
  const tresult r = controller_table(controller).getState(controller, stream.stream->stream());
  if (r == kResultOk) return std::optional(MemoryStream::bytes(*stream.stream));
  if (r == kNotImplemented || !strict) return std::optional<std::vector<std::uint8_t>>{};
  return std::unexpected(Vst3HostError::abi_call("IEditController::getState", r));
}

// Reads strictly: a controller that fails to give its state fails the whole read. A replacement is
// built from this result, so a lost controller state must not pass unnoticed.
Result<SavedState, Vst3HostError> PluginInstance::read_state() const {
  auto component = read_component_state(component_);
  if (!component) return std::unexpected(component.error());
  auto controller = read_controller_state(separate_ ? controller_ : nullptr, true);
  if (!controller) return std::unexpected(controller.error());
  return SavedState{std::move(*component), std::move(*controller)};
}

// The lenient counterpart of read_state, for saving. The component's state must be readable, but a
// controller that fails is left out and the save goes on.
Result<EncodedState, Vst3HostError> PluginInstance::encode_state() const {
  auto component = read_component_state(component_);
  if (!component) return std::unexpected(component.error());
  auto controller = read_controller_state(separate_ ? controller_ : nullptr, false);
  EncodedState out;
  out.uid = class_.uid;
  // An empty blob and no blob both leave the field unset, so the saved form can't tell them apart.
  // Decoding settles it by field, through the flag given to decode_field.
  if (*component && !(*component)->empty()) out.component_base64 = digest::encode_base64(**component);
  if (controller && *controller && !(*controller)->empty()) {
    out.controller_base64 = digest::encode_base64(**controller);
  }
  return out;
}

// Checks run in order: both UIDs must parse and be equal, then the text sizes are bounded, and
// only then is Base64 decoded. State saved for another class is thus refused before its contents
// are looked at.
Result<SavedState, Vst3HostError> PluginInstance::decode_saved_state(const std::string& class_uid,
                                                                     const player::InsertState& saved) {
  const auto saved_id = descriptor::parse_uid(saved.uid);
  if (!saved_id) return std::unexpected(saved_id.error());
  const auto class_id = descriptor::parse_uid(class_uid);
  if (!class_id) return std::unexpected(class_id.error());
  if (*saved_id != *class_id) {
    return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::StateClassMismatch, saved.uid, class_uid));
  }
  // Bounds the encoded text first, so oversized input is refused before memory is spent on
  // decoding it.
  if (saved.component_base64.size() > kMaxStateBase64 || saved.controller_base64.size() > kMaxStateBase64) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::StateCapacity));
  }
  auto component = decode_field(saved.component_base64, true);
  if (!component) return std::unexpected(component.error());
  auto controller = decode_field(saved.controller_base64, false);
  if (!controller) return std::unexpected(controller.error());
  // The decoded sizes are checked again, against the stream's own limit. The component's optional
  // is read without a test because decode_field gives a value for empty text when its flag is
  // true; the controller's may be absent and is tested.
  if ((*component)->size() > kMaxStreamBytes || (*controller && (*controller)->size() > kMaxStreamBytes)) {
    return std::unexpected(Vst3HostError::plain(Vst3HostErrorKind::StateCapacity));
  }
  return SavedState{std::move(*component), std::move(*controller)};
}

// Order matters: the component's state goes to the component, then to the controller, and the
// controller's own state comes last so that it has the final word. Nothing is rolled back on
// failure, so a component may already hold the new state when a later step returns an error.
Result<void, Vst3HostError> PluginInstance::restore_state(const SavedState& state, void* component, void* controller,
                                                          bool separate) {
  // Tested before the first call into the plug-in, so a state that doesn't fit leaves the instance
  // untouched. It also guarantees a controller that is not null for the last step.
  if (state.controller && !(controller != nullptr && separate)) {
    return std::unexpected(Vst3HostError::state_encoding("saved controller state requires a separate edit controller"));
  }
  if (state.component) {
    {
      StreamRef stream(MemoryStream::from_bytes(*state.component));
      const tresult r = component_table(component).setState(component, stream.stream->stream());
      if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("IComponent::setState", r));
    }
    // This step needs a controller but not a separate one. It gets a stream of its own over the
    // same bytes, as the component's read may have moved the position of the first.
    if (controller != nullptr) {
      StreamRef stream(MemoryStream::from_bytes(*state.component));
      const tresult r = controller_table(controller).setComponentState(controller, stream.stream->stream());
      // A controller may decline the component's state or not implement the call, and the restore
      // goes on. The two setState calls are stricter and accept kResultOk alone.
      if (r != kResultOk && r != kResultFalse && r != kNotImplemented) {
        return std::unexpected(Vst3HostError::abi_call("IEditController::setComponentState", r));
      }
    }
  }
  if (state.controller) {
    StreamRef stream(MemoryStream::from_bytes(*state.controller));
    const tresult r = controller_table(controller).setState(controller, stream.stream->stream());
    if (r != kResultOk) return std::unexpected(Vst3HostError::abi_call("IEditController::setState", r));
  }
  return {};
}

// Collects what is needed to create the instance again, apart from its state. The host name is
// asked from the host object, so this can fail although the other values are plain members.
Result<InstanceSnapshot, Vst3HostError> PluginInstance::snapshot() const {
  vst3::String128 name{};
  void* host = host_->unknown();
  const vst3::tresult r = com::table_of<vst3::IHostApplicationTable>(host).getName(host, name);
  if (r != vst3::kResultOk) return std::unexpected(Vst3HostError::abi_call("IHostApplication::getName", r));
  // Without a capture the default output settings are taken. The two empty optionals are filled
  // below when the instance has an event selection or a mapping.
  InstanceSnapshot taken{class_,       text_of_char16(name, 128),
                         module_,      capture_ ? capture_->settings : OutputCaptureSettings{},
                         bus_request_, std::nullopt,
                         std::nullopt};
  if (event_selection_) taken.event_buses = event_selection_->buses;
  if (mapping_) taken.mapping = mapping_->settings;
  return taken;
}

// Joins the snapshot with the strictly read state, and copies the controller mapping if there is
// one. Either read failing gives an error and no source.
Result<ReplacementSource, Vst3HostError> PluginInstance::capture() const {
  auto taken = snapshot();
  if (!taken) return std::unexpected(taken.error());
  auto state = read_state();
  if (!state) return std::unexpected(state.error());
  ReplacementSource source{std::move(*taken), std::move(*state)};
  if (mapping_) source.assignments = *mapping_;
  return source;
}

// The state is a parameter of its own and is the one restored; the state held in the source is not
// read here.
Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::build_replacement(
    const ReplacementSource& source, ProcessConfig config, const SavedState& state) {
  // The new instance's own module reference keeps the module loaded while
  // the source lets its reference go.
  const auto& snapshot = source.snapshot;
  auto created = create(snapshot.module, snapshot.cls, snapshot.host_name, snapshot.buses, config,
                        OutputSettings{snapshot.output, snapshot.event_buses}, state);
  // Ends here both for a failed creation, which passes its error on, and for a source without
  // assignments, which has nothing more to restore.
  if (!created || !source.assignments) return created;
  // A failure here drops the otherwise complete replacement.
  if (auto restored = (*created)->restore_controller_assignments(*source.assignments); !restored) {
    return std::unexpected(restored.error());
  }
  return created;
}

Result<std::unique_ptr<PluginInstance>, Vst3HostError> PluginInstance::open_replacement(ReplacementSource source,
                                                                                        double sample_rate,
                                                                                        std::uint64_t max_block) {
  // Owns the source for the whole call, since build_replacement takes both it and its state by
  // reference.
  const ReplacementSource held = std::move(source);
  return build_replacement(held, ProcessConfig{sample_rate, max_block, false}, held.state);
}

}  // namespace qz::vst3_host
