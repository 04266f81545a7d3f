// Our declarations of the VST3 binary interface against the independent C
// declaration that Debian ships in dpf-source: every id, result code,
// structure size and field offset, and the slot of every table entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/vst3/vst3.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/unit.h"
#include "travesty/view.h"
#pragma GCC diagnostic pop

namespace qz::vst3 {
namespace {

// The length is written out because an array parameter is really a pointer, whose `sizeof` would
// not be 16.
bool same(const Uid& ours, const v3_tuid theirs) { return std::memcmp(ours.data(), theirs, 16) == 0; }

// A plug-in finds an interface by comparing all 16 bytes, so one wrong byte makes `queryInterface`
// answer that the interface does not exist. The byte order depends on the platform: on Windows the
// first eight bytes follow COM's GUID layout instead.
TEST(Vst3Abi, InterfaceIdsAreTheLinuxBytes) {
  EXPECT_TRUE(same(iid::FUnknown, v3_funknown_iid));
  EXPECT_TRUE(same(iid::IPluginBase, v3_plugin_base_iid));
  EXPECT_TRUE(same(iid::IPluginFactory, v3_plugin_factory_iid));
  EXPECT_TRUE(same(iid::IPluginFactory2, v3_plugin_factory_2_iid));
  EXPECT_TRUE(same(iid::IPluginFactory3, v3_plugin_factory_3_iid));
  EXPECT_TRUE(same(iid::IComponent, v3_component_iid));
  EXPECT_TRUE(same(iid::IAudioProcessor, v3_audio_processor_iid));
  EXPECT_TRUE(same(iid::IEditController, v3_edit_controller_iid));
  EXPECT_TRUE(same(iid::IProcessContextRequirements, v3_process_context_requirements_iid));
  EXPECT_TRUE(same(iid::IComponentHandler, v3_component_handler_iid));
  EXPECT_TRUE(same(iid::IBStream, v3_bstream_iid));
  EXPECT_TRUE(same(iid::IEventList, v3_event_list_iid));
  EXPECT_TRUE(same(iid::IParameterChanges, v3_param_changes_iid));
  EXPECT_TRUE(same(iid::IParamValueQueue, v3_param_value_queue_iid));
  EXPECT_TRUE(same(iid::IHostApplication, v3_host_application_iid));
  EXPECT_TRUE(same(iid::IPlugView, v3_plugin_view_iid));
  EXPECT_TRUE(same(iid::IPlugFrame, v3_plugin_frame_iid));
  EXPECT_TRUE(same(iid::IPlugViewContentScaleSupport, v3_plugin_view_content_scale_iid));
  EXPECT_TRUE(same(iid::IRunLoop, v3_run_loop_iid));
  EXPECT_TRUE(same(iid::IEventHandler, v3_event_handler_iid));
  EXPECT_TRUE(same(iid::ITimerHandler, v3_timer_handler_iid));
  EXPECT_TRUE(same(iid::IMessage, v3_message_iid));
  EXPECT_TRUE(same(iid::IAttributeList, v3_attribute_list_iid));
  EXPECT_TRUE(same(iid::IConnectionPoint, v3_connection_point_iid));
  EXPECT_TRUE(same(iid::IMidiMapping, v3_midi_mapping_iid));
  EXPECT_TRUE(same(iid::IUnitInfo, v3_unit_information_iid));
  // The byte rule itself: each quad most significant byte first.
  constexpr Uid probe = make_uid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
  // 0x01020304 must be stored as 1, 2, 3, 4, and so on up to 16, so byte i holds i + 1. Copying
  // the quads as little-endian integers would put 4 first.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(probe[i], i + 1);
}

// These values also depend on the platform, as Windows uses COM's HRESULT numbers. `kResultOk` and
// `kResultTrue` are both 0, so a comparison with one also accepts the other, while `kResultFalse`
// is 1 and not an error code of its own kind.
TEST(Vst3Abi, ResultCodesAreTheLinuxValues) {
  EXPECT_EQ(kNoInterface, V3_NO_INTERFACE);
  EXPECT_EQ(kResultOk, V3_OK);
  EXPECT_EQ(kResultTrue, V3_TRUE);
  EXPECT_EQ(kResultFalse, V3_FALSE);
  EXPECT_EQ(kInvalidArgument, V3_INVALID_ARG);
  EXPECT_EQ(kNotImplemented, V3_NOT_IMPLEMENTED);
  EXPECT_EQ(kInternalError, V3_INTERNAL_ERR);
  EXPECT_EQ(kNotInitialized, V3_NOT_INITIALIZED);
  EXPECT_EQ(kOutOfMemory, V3_NOMEM);
}

TEST(Vst3Abi, ConstantsAgree) {
  EXPECT_EQ(kPlaying, static_cast<uint32>(V3_PROCESS_CTX_PLAYING));
  EXPECT_EQ(kProjectTimeMusicValid, static_cast<uint32>(V3_PROCESS_CTX_PROJECT_TIME_VALID));
  EXPECT_EQ(kTempoValid, static_cast<uint32>(V3_PROCESS_CTX_TEMPO_VALID));
  // The request flags have a numbering separate from the validity flags above: 1024 asks for the
  // transport state here, but marks a valid tempo in a process context. Mixing the two sets
  // compiles and gives the wrong fields.
  EXPECT_EQ(kNeedProjectTimeMusic, static_cast<uint32>(V3_PROCESS_CTX_NEED_PROJECT_TIME));
  EXPECT_EQ(kNeedTempo, static_cast<uint32>(V3_PROCESS_CTX_NEED_TEMPO));
  EXPECT_EQ(kNeedTransportState, static_cast<uint32>(V3_PROCESS_CTX_NEED_TRANSPORT_STATE));
  // Project time is 4, tempo is 64 and transport state is 1024, together 1092.
  EXPECT_EQ(kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState, 1092U);
  EXPECT_EQ(kNoteOnEvent, V3_EVENT_NOTE_ON);
  EXPECT_EQ(kNoteOffEvent, V3_EVENT_NOTE_OFF);
  EXPECT_EQ(kLegacyMIDICCOutEvent, V3_EVENT_LEGACY_MIDI_CC_OUT);
  EXPECT_EQ(kAudio, V3_AUDIO);
  EXPECT_EQ(kEvent, V3_EVENT);
  EXPECT_EQ(kInput, V3_INPUT);
  EXPECT_EQ(kOutput, V3_OUTPUT);
  EXPECT_EQ(kMain, V3_MAIN);
  EXPECT_EQ(kSample32, V3_SAMPLE_32);
  EXPECT_EQ(kSample64, V3_SAMPLE_64);
  EXPECT_EQ(kOffline, V3_OFFLINE);
  EXPECT_EQ(kCanAutomate, V3_PARAM_CAN_AUTOMATE);
  EXPECT_EQ(kParamValuesChanged, V3_RESTART_PARAM_VALUES_CHANGED);
  // An arrangement is a set of speaker bits: left is 1 and right is 2, so stereo is 3. Mono has a
  // speaker bit of its own and is not the left speaker alone.
  EXPECT_EQ(kStereo, static_cast<SpeakerArrangement>(V3_SPEAKER_L | V3_SPEAKER_R));
  EXPECT_EQ(kMono, static_cast<SpeakerArrangement>(V3_SPEAKER_M));
}

// These are macros because `offsetof` needs the type and member as names, which a function cannot
// take. The text after `<<` names the type in a failure, where the two numbers alone would not
// tell which one differs. `EXPECT` lets the remaining comparisons run after a mismatch.
#define QZ_SAME_SIZE(ours, theirs) EXPECT_EQ(sizeof(ours), sizeof(theirs)) << #ours
#define QZ_SAME_AT(ours, a, theirs, b) EXPECT_EQ(offsetof(ours, a), offsetof(theirs, b)) << #ours "::" #a

// Host and plug-in exchange these structures by pointer and find each field by its offset, so a
// difference shows up as wrong values, not as a compile error. Size alone would miss two fields of
// equal width in swapped places, so chosen offsets are compared as well; a late field also catches
// a change of width in front of it.
TEST(Vst3Abi, StructuresHaveTheSameLayout) {
  QZ_SAME_SIZE(PFactoryInfo, v3_factory_info);
  QZ_SAME_AT(PFactoryInfo, flags, v3_factory_info, flags);
  QZ_SAME_SIZE(PClassInfo, v3_class_info);
  // The id takes 16 bytes, the cardinality 4 and the category text 32, which puts the name at 52.
  QZ_SAME_AT(PClassInfo, name, v3_class_info, name);
  QZ_SAME_SIZE(PClassInfo2, v3_class_info_2);
  QZ_SAME_AT(PClassInfo2, classFlags, v3_class_info_2, class_flags);
  QZ_SAME_AT(PClassInfo2, subCategories, v3_class_info_2, sub_categories);
  QZ_SAME_AT(PClassInfo2, sdkVersion, v3_class_info_2, sdk_version);
  QZ_SAME_SIZE(BusInfo, v3_bus_info);
  // Three 32-bit fields put the name at 12. It holds 128 UTF-16 units, 256 bytes, so the bus type
  // follows at 268 and the flags at 272.
  QZ_SAME_AT(BusInfo, name, v3_bus_info, bus_name);
  QZ_SAME_AT(BusInfo, flags, v3_bus_info, flags);
  QZ_SAME_SIZE(ParameterInfo, v3_param_info);
  QZ_SAME_AT(ParameterInfo, units, v3_param_info, units);
  // The 4-byte id and three texts of 256 bytes end at 772, and the step count fills the gap up to
  // 776, where the double is already aligned.
  QZ_SAME_AT(ParameterInfo, defaultNormalizedValue, v3_param_info, default_normalised_value);
  QZ_SAME_AT(ParameterInfo, flags, v3_param_info, flags);
  QZ_SAME_SIZE(ProcessSetup, v3_process_setup);
  // Three 32-bit fields end at 12, so on 64-bit Linux four bytes of padding come before this
  // double, at 16.
  QZ_SAME_AT(ProcessSetup, sampleRate, v3_process_setup, sample_rate);
  QZ_SAME_SIZE(AudioBusBuffers, v3_audio_bus_buffers);
  // The mask has 64 bits and follows a 32-bit channel count, so it too has padding before it.
  QZ_SAME_AT(AudioBusBuffers, silenceFlags, v3_audio_bus_buffers, channel_silence_bitset);
  QZ_SAME_AT(AudioBusBuffers, channelBuffers32, v3_audio_bus_buffers, channel_buffers_32);
  QZ_SAME_SIZE(ProcessData, v3_process_data);
  QZ_SAME_AT(ProcessData, numOutputs, v3_process_data, num_output_buses);
  // Five 32-bit fields end at 20 and pointers align to 8 on 64-bit Linux, so the inputs start at
  // 24 and the outputs at 32.
  QZ_SAME_AT(ProcessData, outputs, v3_process_data, outputs);
  QZ_SAME_AT(ProcessData, inputParameterChanges, v3_process_data, input_params);
  QZ_SAME_AT(ProcessData, outputEvents, v3_process_data, output_events);
  QZ_SAME_AT(ProcessData, processContext, v3_process_data, ctx);
  QZ_SAME_SIZE(ProcessContext, v3_process_context);
  QZ_SAME_AT(ProcessContext, sampleRate, v3_process_context, sample_rate);
  QZ_SAME_AT(ProcessContext, projectTimeMusic, v3_process_context, project_time_quarters);
  QZ_SAME_AT(ProcessContext, tempo, v3_process_context, bpm);
  QZ_SAME_AT(ProcessContext, chord, v3_process_context, chord);
  // The last field, so its offset also covers the widths of the chord, SMPTE offset and frame rate
  // before it.
  QZ_SAME_AT(ProcessContext, samplesToNextClock, v3_process_context, samples_to_next_clock);
  // A whole event is copied into the caller's memory when a list is read, so a smaller size on the
  // reading side would let the copy run past its end.
  QZ_SAME_SIZE(Event, v3_event);
  QZ_SAME_AT(Event, ppqPosition, v3_event, ppq_position);
  QZ_SAME_AT(Event, type, v3_event, type);
  // The event kinds share one union, so the place of one gives the place of the others. Flags and
  // type end at 20, and the union is aligned to 8, so it starts at 24.
  QZ_SAME_AT(Event, noteOn, v3_event, note_on);
  QZ_SAME_SIZE(NoteOnEvent, v3_event_note_on);
  QZ_SAME_AT(NoteOnEvent, velocity, v3_event_note_on, velocity);
  QZ_SAME_AT(NoteOnEvent, noteId, v3_event_note_on, note_id);
  QZ_SAME_SIZE(NoteOffEvent, v3_event_note_off);
  QZ_SAME_AT(NoteOffEvent, noteId, v3_event_note_off, note_id);
  // The order differs between the two note events: tuning comes last in a note-off, at 12, but
  // before the velocity in a note-on, at 4. One cannot be read as the other.
  QZ_SAME_AT(NoteOffEvent, tuning, v3_event_note_off, tuning);
  QZ_SAME_SIZE(LegacyMIDICCOutEvent, v3_event_legacy_midi_cc_out);
  QZ_SAME_AT(LegacyMIDICCOutEvent, value, v3_event_legacy_midi_cc_out, value);
}

// The C declaration leaves the inherited entries out of its C++ form, so a
// table's own entries are compared after the inherited part.
#define QZ_SAME_SLOT(ours, base, a, theirs, b) \
  EXPECT_EQ(offsetof(ours, a) - sizeof(base), offsetof(theirs, b)) << #ours "::" #a

// A call through an interface picks its function by position alone, so one missing or swapped
// entry sends later calls to the wrong function with the wrong arguments. Comparing an entry near
// the end catches a shift before it, and the size comparisons also fix the number of entries.
TEST(Vst3Abi, TablesHaveTheSameSlots) {
  QZ_SAME_AT(FUnknownTable, queryInterface, v3_funknown, query_interface);
  QZ_SAME_AT(FUnknownTable, release, v3_funknown, unref);
  EXPECT_EQ(sizeof(FUnknownTable), sizeof(v3_funknown));
  // `terminate` is at 32 in our table. Taking off the three inherited entries, 24 bytes, leaves 8,
  // its offset in the C table.
  QZ_SAME_SLOT(IPluginBaseTable, FUnknownTable, terminate, v3_plugin_base, terminate);
  QZ_SAME_SLOT(IPluginFactoryTable, FUnknownTable, getFactoryInfo, v3_plugin_factory, get_factory_info);
  QZ_SAME_SLOT(IPluginFactoryTable, FUnknownTable, createInstance, v3_plugin_factory, create_instance);
  // Our table goes on with the entries of `IPluginFactory2`, which must start right after the
  // three inherited entries and the four of the first factory interface: 24 + 32 = 56. A factory
  // has these slots only if it answers for that later interface.
  EXPECT_EQ(offsetof(IPluginFactoryTable, getClassInfo2), sizeof(FUnknownTable) + sizeof(v3_plugin_factory));
  // A component builds on `IPluginBase`, so five entries, 40 bytes, are taken off here instead of
  // three.
  QZ_SAME_SLOT(IComponentTable, IPluginBaseTable, getControllerClassId, v3_component, get_controller_class_id);
  QZ_SAME_SLOT(IComponentTable, IPluginBaseTable, activateBus, v3_component, activate_bus);
  QZ_SAME_SLOT(IComponentTable, IPluginBaseTable, getState, v3_component, get_state);
  EXPECT_EQ(sizeof(IComponentTable) - sizeof(IPluginBaseTable), sizeof(v3_component));
  QZ_SAME_SLOT(IAudioProcessorTable, FUnknownTable, setupProcessing, v3_audio_processor, setup_processing);
  QZ_SAME_SLOT(IAudioProcessorTable, FUnknownTable, process, v3_audio_processor, process);
  QZ_SAME_SLOT(IAudioProcessorTable, FUnknownTable, getTailSamples, v3_audio_processor, get_tail_samples);
  EXPECT_EQ(sizeof(IAudioProcessorTable) - sizeof(FUnknownTable), sizeof(v3_audio_processor));
  // The edit controller also builds on `IPluginBase`; using `FUnknownTable` as its base would put
  // each comparison two slots off.
  QZ_SAME_SLOT(IEditControllerTable, IPluginBaseTable, setComponentState, v3_edit_controller, set_component_state);
  QZ_SAME_SLOT(IEditControllerTable, IPluginBaseTable, getParamValueByString, v3_edit_controller,
               get_parameter_value_for_string);
  QZ_SAME_SLOT(IEditControllerTable, IPluginBaseTable, setComponentHandler, v3_edit_controller, set_component_handler);
  QZ_SAME_SLOT(IEditControllerTable, IPluginBaseTable, createView, v3_edit_controller, create_view);
  EXPECT_EQ(sizeof(IEditControllerTable) - sizeof(IPluginBaseTable), sizeof(v3_edit_controller));
  QZ_SAME_SLOT(IProcessContextRequirementsTable, FUnknownTable, getProcessContextRequirements,
               v3_process_context_requirements, get_process_context_requirements);
  // From here to the message tables are mostly objects that the host provides and the plug-in
  // calls, so a wrong slot would make the plug-in land in the wrong function of ours.
  QZ_SAME_SLOT(IComponentHandlerTable, FUnknownTable, restartComponent, v3_component_handler, restart_component);
  // `tell` comes after read, write and seek, so its offset of 24 accounts for all four entries.
  QZ_SAME_SLOT(IBStreamTable, FUnknownTable, tell, v3_bstream, tell);
  QZ_SAME_SLOT(IEventListTable, FUnknownTable, addEvent, v3_event_list, add_event);
  QZ_SAME_SLOT(IParameterChangesTable, FUnknownTable, getParameterData, v3_param_changes, get_param_data);
  QZ_SAME_SLOT(IParamValueQueueTable, FUnknownTable, getPoint, v3_param_value_queue, get_point);
  QZ_SAME_SLOT(IHostApplicationTable, FUnknownTable, createInstance, v3_host_application, create_instance);
  EXPECT_EQ(sizeof(IHostApplicationTable) - sizeof(FUnknownTable), sizeof(v3_host_application));
  QZ_SAME_SLOT(IAttributeListTable, FUnknownTable, getString, v3_attribute_list, get_string);
  QZ_SAME_SLOT(IAttributeListTable, FUnknownTable, getBinary, v3_attribute_list, get_binary);
  EXPECT_EQ(sizeof(IAttributeListTable) - sizeof(FUnknownTable), sizeof(v3_attribute_list));
  QZ_SAME_SLOT(IMessageTable, FUnknownTable, getAttributes, v3_message, get_attributes);
  QZ_SAME_SLOT(IConnectionPointTable, FUnknownTable, notify, v3_connection_point, notify);
  QZ_SAME_SLOT(IPlugViewTable, FUnknownTable, attached, v3_plugin_view, attached);
  QZ_SAME_SLOT(IPlugViewTable, FUnknownTable, getSize, v3_plugin_view, get_size);
  QZ_SAME_SLOT(IPlugViewTable, FUnknownTable, setFrame, v3_plugin_view, set_frame);
  // The last of the view's twelve entries, at 88 after the inherited part; the size check that
  // follows expects 96.
  QZ_SAME_SLOT(IPlugViewTable, FUnknownTable, checkSizeConstraint, v3_plugin_view, check_size_constraint);
  EXPECT_EQ(sizeof(IPlugViewTable) - sizeof(FUnknownTable), sizeof(v3_plugin_view));
  QZ_SAME_SLOT(IPlugFrameTable, FUnknownTable, resizeView, v3_plugin_frame, resize_view);
  QZ_SAME_SLOT(IPlugViewContentScaleSupportTable, FUnknownTable, setContentScaleFactor, v3_plugin_view_content_scale,
               set_content_scale_factor);
  QZ_SAME_SLOT(ITimerHandlerTable, FUnknownTable, onTimer, v3_timer_handler, on_timer);
  QZ_SAME_SLOT(IEventHandlerTable, FUnknownTable, onFDIsSet, v3_event_handler, on_fd_is_set);
  // Registering and unregistering event handlers come first, so the timer entries are the third
  // and fourth. Linux plug-in views get their timers and file descriptor events through this host
  // interface.
  QZ_SAME_SLOT(IRunLoopTable, FUnknownTable, registerTimer, v3_run_loop, register_timer);
  QZ_SAME_SLOT(IRunLoopTable, FUnknownTable, unregisterTimer, v3_run_loop, unregister_timer);
  EXPECT_EQ(sizeof(IRunLoopTable) - sizeof(FUnknownTable), sizeof(v3_run_loop));
  QZ_SAME_SIZE(ViewRect, v3_view_rect);
}

}  // namespace
}  // namespace qz::vst3
