#pragma once
// The one error type of the VST3 host, with its display texts. Every
// operation of the host (module loading, instance creation, buses,
// processing, automation, state) reports through it; which operation raises
// which kind is told beside that operation.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qz::vst3_host {

enum class AutomationErrorKind : std::uint16_t {
  LaneLimit = 0,
  LaneReservation = 1,
  ParameterOrder = 2,
  MissingInitialPoint = 3,
  PointRangeOutsideBuffer = 4,
  PointOutsideBlock = 5,
  SampleNotIncreasing = 6,
  NonFiniteValue = 7,
  QueueUnavailable = 8,
};

// Fields in the order of the kind's message: LaneLimit (lanes, limit),
// LaneReservation (lanes), the parameter kinds (id, sample, block frames).
struct AutomationError {
  AutomationErrorKind kind = AutomationErrorKind::QueueUnavailable;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::uint64_t third = 0;

  friend bool operator==(const AutomationError&, const AutomationError&) = default;
};

[[nodiscard]] std::string message(const AutomationError& error);

enum class Vst3HostErrorKind : std::uint8_t {
  BundleNotFound = 0,
  LibraryLoad = 1,
  MissingFactoryExport = 2,
  ClassCount = 3,
  ProgramCount = 4,
  ClassNotFound = 5,
  InvalidUid = 6,
  AbiCall = 7,
  InvalidAudioConfiguration = 8,
  PlanarEntryPointRequired = 9,
  PreparedForStereo = 10,
  OfflinePreparationRequired = 11,
  BounceLayoutChanged = 12,
  BounceCapacity = 13,
  InvalidOutputCapture = 14,
  OutputCaptureReservation = 15,
  EventOutputBusUnavailable = 16,
  EventOutputsNeedPreparation = 17,
  NoCompletedEventOutput = 18,
  EventInputBusUnavailable = 19,
  EventInputsNeedPreparation = 20,
  EventInputBusRepeated = 21,
  EventInputStorageExceeded = 22,
  InvalidInputEvent = 23,
  UnmappableMidiOutput = 24,
  EventWritesRejected = 25,
  EventRoutingRateMismatch = 26,
  EventRoutingFrameMismatch = 27,
  MidiMappingNotPrepared = 28,
  MidiMappingChanged = 29,
  InvalidMidiMapping = 30,
  MidiMappingLimit = 31,
  InvalidControllerEvent = 32,
  MidiControllerBlockLimit = 33,
  AudioLayoutNeedsPreparation = 34,
  StateRestoreNeedsReplacement = 35,
  BusUnavailable = 36,
  BusBoundTwice = 37,
  BusChannelCount = 38,
  BusFrameCount = 39,
  NoMainBusPair = 40,
  StereoInputMismatch = 41,
  SidechainChannelCount = 42,
  SidechainFrameCount = 43,
  InvalidClockPosition = 44,
  ClockOverrun = 45,
  Automation = 46,
  SharedProcessorUnavailable = 47,
  NoteEventReservation = 48,
  EditorUnavailable = 49,
  StateEncoding = 50,
  StateClassMismatch = 51,
  StateCapacity = 52,
  ReplacementRetired = 53,
  Io = 54,
};

enum class BusDirection : std::uint8_t { Input, Output };

// One kind and its fields: texts in `text`/`text2` (an I/O error's
// description in `text`), the call's result in `status` (also the signed
// counts of ClassCount and ProgramCount), integers in `counts` in message
// order, rates in `rates`.
struct Vst3HostError {
  Vst3HostErrorKind kind = Vst3HostErrorKind::Io;
  std::string text;
  std::string text2;
  std::int32_t status = 0;
  BusDirection direction = BusDirection::Input;
  std::array<std::uint64_t, 4> counts{};
  std::array<double, 2> rates{};
  AutomationError automation{};

  static Vst3HostError plain(Vst3HostErrorKind kind) {
    Vst3HostError e;
    e.kind = kind;
    return e;
  }
  static Vst3HostError with_text(Vst3HostErrorKind kind, std::string text, std::string text2 = {}) {
    Vst3HostError e = plain(kind);
    e.text = std::move(text);
    e.text2 = std::move(text2);
    return e;
  }
  static Vst3HostError abi_call(std::string call, std::int32_t status) {
    Vst3HostError e = with_text(Vst3HostErrorKind::AbiCall, std::move(call));
    e.status = status;
    return e;
  }
  static Vst3HostError with_counts(Vst3HostErrorKind kind, std::array<std::uint64_t, 4> counts) {
    Vst3HostError e = plain(kind);
    e.counts = counts;
    return e;
  }
  static Vst3HostError of_automation(AutomationError error) {
    Vst3HostError e = plain(Vst3HostErrorKind::Automation);
    e.automation = error;
    return e;
  }
  static Vst3HostError audio_configuration(std::string text) {
    return with_text(Vst3HostErrorKind::InvalidAudioConfiguration, std::move(text));
  }
  static Vst3HostError state_encoding(std::string text) {
    return with_text(Vst3HostErrorKind::StateEncoding, std::move(text));
  }

  [[nodiscard]] std::string message() const;
};

[[nodiscard]] inline std::string message(const Vst3HostError& error) { return error.message(); }

// A rate as the messages show it: the shortest exact decimal, without a
// fraction when integral.
[[nodiscard]] std::string rate_text(double rate);

}  // namespace qz::vst3_host
