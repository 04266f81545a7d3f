/*
 * Turns error records into the one-line English texts shown for them. Each error kind picks a
 * pattern, and `fill` puts the record's payload fields into its {} marks from left to right. The
 * payload fields are generic, so their meaning depends on the kind, and the argument order in each
 * case has to match the wording of its pattern. Automation errors have their own formatter, which
 * `Vst3HostError::message` calls for the kind that wraps one.
 */
#include "vst3-host-core/model/host_error.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "base/text.hpp"

namespace qz::vst3_host {

namespace {

std::string as_text(const std::string& v) { return v; }
std::string as_text(const char* v) { return v; }
// Limited to integers, so passing a double to `fill` does not compile; rates go through
// `rate_text` first. Narrow integer types print as numbers, not as characters.
template <class T>
requires std::is_integral_v<T> std::string as_text(T v) { return std::to_string(v); }

// Ends the recursion: with no values left, the rest of the pattern is copied as it stands,
// including any {} still in it.
void fill_into(std::string& out, std::string_view pattern) { out += pattern; }
template <class A, class... Rest>
void fill_into(std::string& out, std::string_view pattern, const A& first, const Rest&... rest) {
  // The pattern must hold a {} for each value, since the result of `find` is used without a check.
  // With "{} of {}" and the values 3 and 8, the first step appends "3" and recurses on " of {}",
  // and the second appends " of 8".
  const auto at = pattern.find("{}");
  out += pattern.substr(0, at);
  // The value goes straight to the output and is not searched again, so a path or message that
  // itself contains {} is left intact.
  out += as_text(first);
  fill_into(out, pattern.substr(at + 2), rest...);
}

// The template with each {} replaced by the next value's plain form.
template <class... A>
std::string fill(std::string_view pattern, const A&... values) {
  std::string out;
  fill_into(out, pattern, values...);
  return out;
}

}  // namespace

// `first`, `second` and `third` change meaning with the kind. For the lane errors `first` is a
// number of lanes; for the others that use it, it is the parameter the message names.
std::string message(const AutomationError& e) {
  switch (e.kind) {
    case AutomationErrorKind::LaneLimit:
      return fill("{} parameter lanes exceed the prepared limit of {}", e.first, e.second);
    case AutomationErrorKind::LaneReservation: return fill("could not reserve {} VST3 automation lanes", e.first);
    case AutomationErrorKind::ParameterOrder:
      return fill("automation parameter {} must follow the preceding parameter ID", e.first);
    case AutomationErrorKind::MissingInitialPoint:
      return fill("automation parameter {} needs an initial point at sample zero", e.first);
    case AutomationErrorKind::PointRangeOutsideBuffer:
      return fill("automation parameter {} has a point range outside the supplied buffer", e.first);
    case AutomationErrorKind::PointOutsideBlock:
      // The one automation kind that uses all three values. With 7, 512 and 256 it reads
      // "automation parameter 7 has a point at sample 512 outside its 256-frame block".
      return fill("automation parameter {} has a point at sample {} outside its {}-frame block", e.first, e.second,
                  e.third);
    case AutomationErrorKind::SampleNotIncreasing:
      return fill("automation parameter {} repeats or reverses sample {}", e.first, e.second);
    case AutomationErrorKind::NonFiniteValue:
      return fill("automation parameter {} needs a finite normalized value at sample {}", e.first, e.second);
    case AutomationErrorKind::QueueUnavailable: return "the prepared VST3 parameter queue is unavailable";
  }
  // Reached only when `kind` holds none of the values listed above; the text is then empty.
  return {};
}

// Gives floating-point rates their text form, because `as_text` takes only strings and integers.
std::string rate_text(double rate) { return base::display_float(rate); }

namespace {
// Everything other than `Input` reads as "output".
const char* direction_word(BusDirection d) { return d == BusDirection::Input ? "input" : "output"; }
}  // namespace

// Kinds without variable parts return a fixed sentence. The others read only the fields they need:
// `text` and `text2` for strings, `status` for a result code or count, `counts` for indexes and
// sizes, and `rates`, `direction` or `automation` where the kind calls for them.
std::string Vst3HostError::message() const {
  using K = Vst3HostErrorKind;
  const auto& c = counts;
  switch (kind) {
    case K::BundleNotFound: return fill("VST3 bundle not found at {}", text);
    // `text` names the library and `text2` gives the cause of the failure.
    case K::LibraryLoad: return fill("failed to load VST3 library {}: {}", text, text2);
    case K::MissingFactoryExport: return fill("VST3 module does not export GetPluginFactory: {}", text);
    // `status` holds the reported count here, not a result code; the program count below uses it
    // in the same way.
    case K::ClassCount: return fill("VST3 factory reported an unsupported class count of {}", status);
    case K::ProgramCount: return fill("VST3 controller reported an unsupported program count of {}", status);
    case K::ClassNotFound: return fill("VST3 class {} was not found in module", text);
    // `parse_uid` supplies its input untrimmed, so blanks around a rejected id remain visible in
    // the message.
    case K::InvalidUid: return fill("invalid VST3 UID string: {}", text);
    // `text` is the name of the call. For `IPlugView::attached` with status 1 the message is "VST3
    // ABI call `IPlugView::attached` failed with status 1".
    case K::AbiCall: return fill("VST3 ABI call `{}` failed with status {}", text, status);
    case K::InvalidAudioConfiguration: return fill("invalid audio configuration: {}", text);
    case K::PlanarEntryPointRequired: return "use the planar audio bus entry point for this VST3 instance";
    case K::PreparedForStereo: return "the VST3 instance was prepared for stereo audio";
    case K::OfflinePreparationRequired: return "prepare the VST3 processor in offline mode before bouncing audio";
    case K::BounceLayoutChanged: return "the VST3 processor changed its latency or audio layout during the bounce";
    case K::BounceCapacity: return "the requested VST3 bounce exceeds the audio buffer capacity";
    case K::InvalidOutputCapture: return "invalid VST3 output capture configuration";
    case K::OutputCaptureReservation: return "could not reserve VST3 output capture storage";
    case K::EventOutputBusUnavailable: return fill("VST3 event output bus {} is unavailable", c[0]);
    case K::EventOutputsNeedPreparation: return "the VST3 event outputs need preparation after an I/O change";
    case K::NoCompletedEventOutput: return "there is no completed VST3 event output block";
    case K::EventInputBusUnavailable: return fill("VST3 event input bus {} is unavailable", c[0]);
    case K::EventInputsNeedPreparation: return "the VST3 event inputs need preparation";
    case K::EventInputBusRepeated: return fill("VST3 event input bus {} is selected more than once", c[0]);
    case K::EventInputStorageExceeded: return "VST3 event input exceeds its prepared storage";
    case K::InvalidInputEvent: return fill("invalid VST3 event for input bus {} at block offset {}", c[0], c[1]);
    case K::UnmappableMidiOutput:
      return fill("VST3 MIDI output message {} has no processor input representation", c[0]);
    case K::EventWritesRejected: return "the VST3 source processor rejected one or more event writes";
    case K::EventRoutingRateMismatch:
      return fill("VST3 event routing needs matching rates, but the source is {} Hz and the destination is {} Hz",
                  rate_text(rates[0]), rate_text(rates[1]));
    case K::EventRoutingFrameMismatch:
      // The expected number comes first in `counts` here, whereas the channel and frame count
      // messages further down take the actual number before the expected one.
      return fill("VST3 event routing expected {} frames for the destination block, found {}", c[0], c[1]);
    case K::MidiMappingNotPrepared: return "prepare the VST3 MIDI controller mapping before delivering controllers";
    case K::MidiMappingChanged: return "the VST3 MIDI controller mapping changed and needs preparation";
    case K::InvalidMidiMapping: return "the VST3 MIDI controller mapping configuration or assignment is invalid";
    case K::MidiMappingLimit: return fill("VST3 MIDI controller mappings exceed the configured limit of {}", c[0]);
    case K::InvalidControllerEvent:
      return fill("VST3 controller event {} has an invalid address, value or block offset", c[0]);
    case K::MidiControllerBlockLimit:
      return fill("the VST3 MIDI controller block exceeds its limit of {} mapped changes", c[0]);
    case K::AudioLayoutNeedsPreparation: return "the VST3 audio layout needs preparation after an I/O change";
    case K::StateRestoreNeedsReplacement: return "restore state for this VST3 layout through a replacement instance";
    case K::BusUnavailable: return fill("VST3 {} bus {} is unavailable for audio", direction_word(direction), c[0]);
    case K::BusBoundTwice: return fill("VST3 {} bus {} is bound more than once", direction_word(direction), c[0]);
    case K::BusChannelCount:
      // The counts are bus, actual channels and expected channels: an input bus with 1, 6 and 2
      // gives "VST3 input bus 1 has 6 channels, expected 2".
      return fill("VST3 {} bus {} has {} channels, expected {}", direction_word(direction), c[0], c[1], c[2]);
    case K::BusFrameCount:
      // Uses four counts, the most of any kind: bus, channel, actual frames and expected frames.
      return fill("VST3 {} bus {}, channel {} has {} frames, expected {}", direction_word(direction), c[0], c[1], c[2],
                  c[3]);
    case K::NoMainBusPair: return "the plugin has no mono or stereo main input and output pair";
    case K::StereoInputMismatch: return fill("stereo insert input has {} left frames and {} right frames", c[0], c[1]);
    case K::SidechainChannelCount: return fill("sidechain has {} channels, expected {}", c[0], c[1]);
    case K::SidechainFrameCount: return fill("sidechain channel {} has {} frames, expected {}", c[0], c[1], c[2]);
    case K::InvalidClockPosition: return fill("invalid VST3 process clock position at block offset {}", c[0]);
    case K::ClockOverrun:
      // The offset sits between the two frame numbers: 300, 128 and 256 read as 300 frames
      // supplied at offset 128 with a maximum of 256.
      return fill("VST3 process clock supplied {} frames at offset {}, maximum {}", c[0], c[1], c[2]);
    // The qualified name is required. A plain `message` would find this member function, which
    // takes no argument and hides the free one.
    case K::Automation: return qz::vst3_host::message(automation);
    case K::SharedProcessorUnavailable: return "the shared VST3 processor is unavailable";
    case K::NoteEventReservation: return fill("could not reserve {} VST3 note events", c[0]);
    // Adds the common prefix to a bare reason, so the window code's "could not create X11 host
    // window" reads as "plugin editor unavailable: could not create X11 host window".
    case K::EditorUnavailable: return fill("plugin editor unavailable: {}", text);
    case K::StateEncoding: return fill("state encoding error: {}", text);
    // `text` is the class the state was saved for and `text2` the class that was expected;
    // swapping them would reverse the meaning.
    case K::StateClassMismatch: return fill("VST3 state belongs to class {}, expected {}", text, text2);
    case K::StateCapacity: return "VST3 state exceeds the state stream capacity";
    case K::ReplacementRetired: return "the VST3 replacement source has been retired";
    case K::Io: return fill("I/O error: {}", text);
  }
  return {};
}

}  // namespace qz::vst3_host
