/*
 * Lets a plug-in be found, created and run by a host through memory layout alone, so the order and
 * width of fields and table entries are the contract. The host gets a factory from the module's
 * entry points, creates objects by class id and asks them for further interfaces by id. Audio then
 * arrives as one ProcessData that points to buffers, parameter queues, events and the transport.
 * The editor works beside this through IPlugView and reaches the host through its frame and run
 * loop. Moving or inserting an entry makes the other side call the wrong function.
 */
#pragma once
// Our own declarations of the VST3 binary interface as the Linux hosts call
// it: interface tables (plain function-pointer tables whose first argument is
// the interface pointer, the layout a C++ host's virtual calls use), their
// ids in the Linux byte order, the structures and constants the plug-in
// reads and writes, and the Linux result codes. Only what the system uses is
// declared. No SDK header is involved; the test beside this file compares
// the ids, sizes and table layouts with an independent C declaration.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::vst3 {

using tresult = std::int32_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using TBool = std::uint8_t;
using TChar = char16_t;
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
using Sample32 = float;
using Sample64 = double;
// A 16-byte id as it is passed: a pointer to its first byte.
using TUID = const char*;
using Uid = std::array<std::uint8_t, 16>;
using String128 = TChar[128];

// Result codes of the Linux (non-COM) binary interface.
inline constexpr tresult kNoInterface = -1;
// Success and true are both 0 while false is 1, so results must be compared by name: a bare if
// (result) is entered for a no or an error.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
// A plain no. It is positive like the errors below it, and kNoInterface alone is negative, so a
// test for values under 0 misses it.
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// An id from its four 32-bit quads; on Linux each quad is stored most
// significant byte first.
constexpr Uid make_uid(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3, std::uint32_t l4) noexcept {
  Uid out{};
  const std::uint32_t quads[4] = {l1, l2, l3, l4};
  // Shifting, unlike copying memory, gives the same bytes on any processor: 0x22888DDB is shifted
  // by 24, 16, 8 and 0 into 22 88 8D DB. The first quad fills bytes 0 to 3, the last 12 to 15.
  for (std::size_t q = 0; q < 4; ++q) {
    for (std::size_t b = 0; b < 4; ++b) {
      out[q * 4 + b] = static_cast<std::uint8_t>(quads[q] >> (24 - 8 * b));
    }
  }
  return out;
}

// Whether the 16 bytes at `id` are `uid`; a null id is no id.
bool same_uid(TUID id, const Uid& uid) noexcept;
// The pointer leads into uid and lasts only as long as that object does; the constants in iid live
// for the whole program, a temporary does not. No terminator follows the 16 bytes.
inline const char* uid_bytes(const Uid& uid) noexcept { return reinterpret_cast<const char*>(uid.data()); }

namespace iid {
// A query for this id must give the same pointer from whichever interface of an object it is made,
// since comparing those pointers tells whether two interfaces share an object.
inline constexpr Uid FUnknown = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid IPluginBase = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid IPluginFactory = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
// Begins with a zero byte, so string functions would see an empty id; ids need a full-length
// comparison such as same_uid makes.
inline constexpr Uid IPluginFactory2 = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid IPluginFactory3 = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid IComponent = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid IAudioProcessor = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid IEditController = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid IProcessContextRequirements = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid IComponentHandler = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid IBStream = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid IEventList = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid IParameterChanges = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid IParamValueQueue = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid IHostApplication = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid IPlugView = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid IPlugInterfaceSupport = make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1D, 0xCCB56FEA);
inline constexpr Uid IMessage = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid IAttributeList = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid IConnectionPoint = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid IMidiMapping = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid IMidiMapping2 = make_uid(0x6DE14B88, 0x03F94F09, 0xA2552F0F, 0x9326593E);
inline constexpr Uid IUnitInfo = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid IProgramListData = make_uid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
inline constexpr Uid IPlugFrame = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid IPlugViewContentScaleSupport = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
// The Linux run-loop interfaces a host offers beside its IPlugFrame.
inline constexpr Uid IRunLoop = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
// This id and the next name interfaces the plug-in implements and the host calls, the reverse of
// IRunLoop.
inline constexpr Uid IEventHandler = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid ITimerHandler = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
}  // namespace iid

// Media types, bus directions and types, flags.
inline constexpr int32 kAudio = 0;
// Media type and direction are both plain int32 values of 0 and 1, so the compiler accepts them
// swapped: (kEvent, kInput) asks for event inputs, the swapped pair for audio outputs.
inline constexpr int32 kEvent = 1;
inline constexpr int32 kInput = 0;
inline constexpr int32 kOutput = 1;
inline constexpr int32 kMain = 0;
inline constexpr int32 kAux = 1;
inline constexpr uint32 kDefaultActive = 1;
// An arrangement holds one bit per speaker, so its set bits give the channel count: one in
// 0x80000, two in 3.
inline constexpr SpeakerArrangement kMono = 0x80000;  // kSpeakerM
inline constexpr SpeakerArrangement kStereo = 3;      // left | right
inline constexpr int32 kSample32 = 0;
inline constexpr int32 kSample64 = 1;
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// Factory.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr int32 kFactoryUnicode = 1 << 4;
// Hosts pick the classes to load by comparing PClassInfo::category with this text, so it must
// match exactly. Its 18 characters and the terminator fit the 32-byte field.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// ProcessContext state bits.
inline constexpr uint32 kPlaying = 1U << 1;
inline constexpr uint32 kCycleActive = 1U << 2;
inline constexpr uint32 kRecording = 1U << 3;
// From here on the bits tell which ProcessContext fields the host has filled; a field whose bit is
// clear must not be relied on. A state of 0x602 means playing (0x2) with projectTimeMusic (0x200)
// and tempo (0x400) valid.
inline constexpr uint32 kSystemTimeValid = 1U << 8;
inline constexpr uint32 kProjectTimeMusicValid = 1U << 9;
inline constexpr uint32 kTempoValid = 1U << 10;
inline constexpr uint32 kBarPositionValid = 1U << 11;
inline constexpr uint32 kCycleValid = 1U << 12;
inline constexpr uint32 kTimeSigValid = 1U << 13;
inline constexpr uint32 kContTimeValid = 1U << 17;

// IProcessContextRequirements bits.
inline constexpr uint32 kNeedProjectTimeMusic = 1U << 2;
// Numbered apart from the state bits: tempo is bit 6 here but bit 10 there, and bit 10 here asks
// for the transport state. All three requests together give 0x444.
inline constexpr uint32 kNeedTempo = 1U << 6;
inline constexpr uint32 kNeedTransportState = 1U << 10;

// Parameter flags and restart flags.
inline constexpr int32 kCanAutomate = 1;
// This and the flags below go to restartComponent and can be combined, as 2 | 8 for changed buses
// and latency. kCanAutomate belongs in ParameterInfo::flags and merely shares its value with
// kReloadComponent.
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kReloadComponent = 1 << 0;
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;

// Event types.
inline constexpr uint16 kNoteOnEvent = 0;
inline constexpr uint16 kNoteOffEvent = 1;
inline constexpr uint16 kPolyPressureEvent = 3;
inline constexpr uint16 kLegacyMIDICCOutEvent = 65535;
inline constexpr uint16 kIsLive = 1;  // event flag: played live, no musical position

// Stream seek modes.
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  int32 flags;
};

// cid is 16 raw bytes that may include zeros, so it is copied by length, while the text fields
// need room for a terminator.
struct PClassInfo {
  char cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
};

// Starts with the same 116 bytes as PClassInfo and adds its own fields after them.
struct PClassInfo2 {
  char cid[16];
  int32 cardinality;
  char category[32];
  char name[64];
  uint32 classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};

// Here name, vendor, version and sdkVersion are UTF-16, but category and subCategories stay char.
// The wider name moves classFlags from offset 116 in PClassInfo2 to 180.
struct PClassInfoW {
  char cid[16];
  int32 cardinality;
  char category[32];
  TChar name[64];
  uint32 classFlags;
  char subCategories[128];
  TChar vendor[64];
  TChar version[64];
  TChar sdkVersion[64];
};

struct BusInfo {
  int32 mediaType;
  int32 direction;
  int32 channelCount;
  String128 name;
  int32 busType;
  uint32 flags;
};

struct RoutingInfo {
  int32 mediaType;
  int32 busIndex;
  int32 channel;
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // 0 means continuous, n means n + 1 discrete values: 4 gives the normalized values 0, 0.25, 0.5,
  // 0.75 and 1.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  int32 unitId;
  int32 flags;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // Upper bound for ProcessData::numSamples, so buffers sized from it during setup need not grow
  // while audio runs.
  int32 maxSamplesPerBlock;
  // Sits at offset 16 on 64-bit Linux: the three int32 take 12 bytes and the double is aligned to
  // 8. Packing the struct would break the layout.
  double sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  // One bit per channel, lowest first: 3 marks both channels of a stereo bus as silent.
  uint64 silenceFlags;
  // symbolicSampleSize tells which member is live. Either one points to an array of numChannels
  // channel pointers.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

struct ProcessContext {
  uint32 state;
  double sampleRate;
  int64 projectTimeSamples;
  int64 systemTime;
  int64 continousTimeSamples;
  // Counted in quarter notes, like the bar and cycle positions: at tempo 120 and 48000 Hz, 24000
  // samples advance it by 1.0.
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};

// Laid out differently from NoteOnEvent: bytes 4 to 7 hold the velocity here but the tuning there,
// and noteId is at offset 8 instead of 16. Reading the wrong one yields plausible but false
// numbers.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};

struct DataEvent {
  uint32 size;
  uint32 type;
  // Only the address is stored, so copying an Event does not copy the bytes behind it.
  const uint8* bytes;
};

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  std::int8_t channel;
  std::int8_t value;
  std::int8_t value2;
};

// The union's largest members (note-expression text, chord and scale
// events) are a pointer after a few words: 24 bytes.
struct EventPayload24 {
  uint32 a;
  int32 b;
  uint32 c;
  const TChar* text;
};

// Takes 48 bytes on 64-bit Linux: the header ends at 20 and the union, aligned to 8 for its
// pointers, starts at 24. getEvent fills a caller's variable, so a smaller struct would be
// overrun.
struct Event {
  int32 busIndex;
  // Counted from the start of the current block: in a block of 512 samples the range is 0 to 511.
  int32 sampleOffset;
  double ppqPosition;
  uint16 flags;
  // Selects the union member to read. Note-on is 0, so a zero-filled Event already reads as a
  // note-on.
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    LegacyMIDICCOutEvent midiCCOut;
    EventPayload24 other;
  };
};

// Interface tables. Every interface is a pointer to an object whose first
// word points at its table.
struct FUnknownTable {
  // These three entries lead every table, so an object can be queried or released whatever its
  // interface. A successful query stores a pointer that already carries a reference, and the
  // caller owes one release for it.
  tresult (*queryInterface)(void* self, TUID iid, void** obj);
  uint32 (*addRef)(void* self);
  // The object may be destroyed once the count reaches 0, so self must not be used after the
  // caller's last release.
  uint32 (*release)(void* self);
};

// A call passes the object twice, as in stream->table->tell(stream, &pos). An object with several
// interfaces needs one table pointer for each, and a function in a later table receives the
// address of that pointer, not the start of the object.
template <class Table>
struct Object {
  const Table* table;
};

struct IPluginFactoryTable {
  FUnknownTable unknown;
  tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
  int32 (*countClasses)(void* self);
  tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
  tresult (*createInstance)(void* self, TUID cid, TUID iid, void** obj);
  // This entry belongs to IPluginFactory2. Being last, it lets one table answer both ids, as a
  // caller that knows only IPluginFactory never reaches it.
  tresult (*getClassInfo2)(void* self, int32 index, PClassInfo2* info);
};

// IPluginFactory3: IPluginFactory2 and two more entries.
struct IPluginFactory3Table {
  // Embedded by value, so its eight entries come first and getClassInfoUnicode is the ninth.
  IPluginFactoryTable factory2;
  tresult (*getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
  tresult (*setHostContext)(void* self, void* context);
};

struct IPluginBaseTable {
  FUnknownTable unknown;
  // Comes before other work with the object and is paired with terminate. The context is the
  // host's object, which can be queried for IHostApplication.
  tresult (*initialize)(void* self, void* context);
  tresult (*terminate)(void* self);
};

struct IBStreamTable {
  FUnknownTable unknown;
  // Can deliver fewer bytes than asked for, so the caller has to look at numBytesRead and not at
  // the result alone.
  tresult (*read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
  tresult (*write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
  tresult (*seek)(void* self, int64 pos, int32 mode, int64* result);
  tresult (*tell)(void* self, int64* pos);
};
using IBStream = Object<IBStreamTable>;

struct IComponentTable {
  IPluginBaseTable base;
  // Writes 16 raw bytes without a terminator; the host hands them to the factory's createInstance
  // to make the controller.
  tresult (*getControllerClassId)(void* self, char* classId);
  tresult (*setIoMode)(void* self, int32 mode);
  int32 (*getBusCount)(void* self, int32 type, int32 dir);
  tresult (*getBusInfo)(void* self, int32 type, int32 dir, int32 index, BusInfo* bus);
  tresult (*getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  tresult (*activateBus)(void* self, int32 type, int32 dir, int32 index, TBool state);
  tresult (*setActive)(void* self, TBool state);
  tresult (*setState)(void* self, IBStream* state);
  tresult (*getState)(void* self, IBStream* state);
};

struct IParamValueQueueTable {
  FUnknownTable unknown;
  ParamID (*getParameterId)(void* self);
  int32 (*getPointCount)(void* self);
  tresult (*getPoint)(void* self, int32 index, int32* sampleOffset, ParamValue* value);
  tresult (*addPoint)(void* self, int32 sampleOffset, ParamValue value, int32* index);
};
using IParamValueQueue = Object<IParamValueQueueTable>;

struct IParameterChangesTable {
  FUnknownTable unknown;
  int32 (*getParameterCount)(void* self);
  IParamValueQueue* (*getParameterData)(void* self, int32 index);
  // A C++ reference parameter arrives as an address, hence the pointer to an id. The new queue's
  // position comes back through index.
  IParamValueQueue* (*addParameterData)(void* self, const ParamID* id, int32* index);
};
using IParameterChanges = Object<IParameterChangesTable>;

struct IEventListTable {
  FUnknownTable unknown;
  int32 (*getEventCount)(void* self);
  tresult (*getEvent)(void* self, int32 index, Event* e);
  tresult (*addEvent)(void* self, Event* e);
};
using IEventList = Object<IEventListTable>;

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // Can be 0 when the host only delivers parameter changes, so the changes must be applied even if
  // there is no audio to render.
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  // Can be null, so it is checked before the state bits are read.
  ProcessContext* processContext;
};

struct IAudioProcessorTable {
  FUnknownTable unknown;
  // The counts are of buses, not channels: one stereo output is a single entry with the value 3.
  tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                int32 numOuts);
  tresult (*getBusArrangement)(void* self, int32 dir, int32 index, SpeakerArrangement* arr);
  tresult (*canProcessSampleSize)(void* self, int32 symbolicSampleSize);
  uint32 (*getLatencySamples)(void* self);
  // Called while the component is inactive; then come setActive and setProcessing with 1, the
  // process calls, and the same two with 0 in reverse order.
  tresult (*setupProcessing)(void* self, ProcessSetup* setup);
  tresult (*setProcessing)(void* self, TBool state);
  // Runs on the host's audio thread against a deadline, so it should neither block nor allocate.
  tresult (*process)(void* self, ProcessData* data);
  uint32 (*getTailSamples)(void* self);
};

struct IComponentHandlerTable {
  FUnknownTable unknown;
  // An edit is one beginEdit, its performEdit calls and one endEdit for the same id, which lets
  // the host record a whole drag as one gesture.
  tresult (*beginEdit)(void* self, ParamID id);
  tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);
  tresult (*endEdit)(void* self, ParamID id);
  tresult (*restartComponent)(void* self, int32 flags);
};
using IComponentHandler = Object<IComponentHandlerTable>;

struct IEditControllerTable {
  IPluginBaseTable base;
  // Receives what the component's getState wrote, so the controller's values can follow the
  // processor's; the next two entries carry the controller's own state.
  tresult (*setComponentState)(void* self, IBStream* state);
  tresult (*setState)(void* self, IBStream* state);
  tresult (*getState)(void* self, IBStream* state);
  int32 (*getParameterCount)(void* self);
  tresult (*getParameterInfo)(void* self, int32 paramIndex, ParameterInfo* info);
  // The pointer type hides the size: string is a String128, so at most 127 units and a terminator
  // may be written.
  tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized, TChar* string);
  tresult (*getParamValueByString)(void* self, ParamID id, TChar* string, ParamValue* valueNormalized);
  ParamValue (*normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
  ParamValue (*plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
  ParamValue (*getParamNormalized)(void* self, ParamID id);
  tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);
  tresult (*setComponentHandler)(void* self, IComponentHandler* handler);
  // Returns a view whose reference the caller owns, or null when there is none. The untyped
  // pointer must be that of the IPlugView interface.
  void* (*createView)(void* self, const char* name);
};

struct IProcessContextRequirementsTable {
  FUnknownTable unknown;
  // Returns kNeed bits joined by OR. They are a request, so the validity bits in
  // ProcessContext::state still have to be checked in each block.
  uint32 (*getProcessContextRequirements)(void* self);
};

struct IHostApplicationTable {
  FUnknownTable unknown;
  tresult (*getName)(void* self, TChar* name);
  tresult (*createInstance)(void* self, TUID cid, TUID iid, void** obj);
};

struct IPlugInterfaceSupportTable {
  FUnknownTable unknown;
  tresult (*isPlugInterfaceSupported)(void* self, TUID iid);
};

using AttrID = const char*;

struct IAttributeListTable {
  FUnknownTable unknown;
  tresult (*setInt)(void* self, AttrID id, int64 value);
  tresult (*getInt)(void* self, AttrID id, int64* value);
  tresult (*setFloat)(void* self, AttrID id, double value);
  tresult (*getFloat)(void* self, AttrID id, double* value);
  tresult (*setString)(void* self, AttrID id, const TChar* string);
  // The size is in bytes, not characters: a buffer of 128 TChar is passed as 256.
  tresult (*getString)(void* self, AttrID id, TChar* string, uint32 sizeInBytes);
  tresult (*setBinary)(void* self, AttrID id, const void* data, uint32 sizeInBytes);
  // Hands out a pointer to data the list keeps, so the caller must not free it or use it after the
  // list is gone.
  tresult (*getBinary)(void* self, AttrID id, const void** data, uint32* sizeInBytes);
};
using IAttributeList = Object<IAttributeListTable>;

struct IMessageTable {
  FUnknownTable unknown;
  const char* (*getMessageID)(void* self);
  void (*setMessageID)(void* self, const char* id);
  IAttributeList* (*getAttributes)(void* self);
};
using IMessage = Object<IMessageTable>;

struct IConnectionPointTable {
  FUnknownTable unknown;
  // other is the peer's IConnectionPoint. A host may put its own proxy between the two halves, so
  // it must not be cast to a concrete class.
  tresult (*connect)(void* self, void* other);
  tresult (*disconnect)(void* self, void* other);
  tresult (*notify)(void* self, IMessage* message);
};

// The unit interface: the program lists and their programs' names and
// attributes (a host reads presets through it).
struct ProgramListInfo {
  int32 id;
  String128 name;
  int32 programCount;
};

struct UnitInfo {
  int32 id;
  int32 parentUnitId;
  String128 name;
  int32 programListId;
};

struct IUnitInfoTable {
  FUnknownTable unknown;
  int32 (*getUnitCount)(void* self);
  tresult (*getUnitInfo)(void* self, int32 unitIndex, UnitInfo* info);
  int32 (*getProgramListCount)(void* self);
  tresult (*getProgramListInfo)(void* self, int32 listIndex, ProgramListInfo* info);
  // Takes the list's id, while getProgramListInfo takes its index: the host reads the info by
  // index, then passes info.id with programIndex from 0 to programCount - 1.
  tresult (*getProgramName)(void* self, int32 listId, int32 programIndex, TChar* name);
  tresult (*getProgramInfo)(void* self, int32 listId, int32 programIndex, const char* attributeId,
                            TChar* attributeValue);
  tresult (*hasProgramPitchNames)(void* self, int32 listId, int32 programIndex);
  tresult (*getProgramPitchName)(void* self, int32 listId, int32 programIndex, int16 midiPitch, TChar* name);
  int32 (*getSelectedUnit)(void* self);
  tresult (*selectUnit)(void* self, int32 unitId);
  tresult (*getUnitByBus)(void* self, int32 type, int32 dir, int32 busIndex, int32 channel, int32* unitId);
  tresult (*setUnitProgramData)(void* self, int32 listOrUnitId, int32 programIndex, IBStream* data);
};
using IUnitInfo = Object<IUnitInfoTable>;

// Which parameter a MIDI controller drives: per controller (IMidiMapping)
// or as whole lists of MIDI 1 and MIDI 2 assignments (IMidiMapping2).
struct IMidiMappingTable {
  FUnknownTable unknown;
  // Numbers go past MIDI's 127: 128 stands for channel pressure and 129 for pitch bend, so a
  // lookup table of 128 entries is too short.
  tresult (*getMidiControllerAssignment)(void* self, int32 busIndex, int16 channel, int16 midiControllerNumber,
                                         ParamID* id);
};

struct Midi1ControllerParamIDAssignment {
  ParamID pId;
  int32 busIndex;
  int16 channel;
  int16 controller;
};

// bank (7 bits) and the registered flag share the first byte, the index
// (7 bits) and a reserved bit the second.
struct Midi2Controller {
  uint8 bank_registered;
  uint8 index_reserved;
};

struct Midi2ControllerParamIDAssignment {
  ParamID pId;
  int32 busIndex;
  int16 channel;
  Midi2Controller controller;
};

struct Midi1ControllerParamIDAssignmentList {
  uint32 count;
  // The caller provides this array, with count taken from getNumMidi1ControllerAssignments for the
  // same direction. The const on the list protects the pointer, not the entries, which the callee
  // fills in.
  Midi1ControllerParamIDAssignment* map;
};

struct Midi2ControllerParamIDAssignmentList {
  uint32 count;
  Midi2ControllerParamIDAssignment* map;
};

struct IMidiMapping2Table {
  FUnknownTable unknown;
  uint32 (*getNumMidi1ControllerAssignments)(void* self, int32 direction);
  tresult (*getMidi1ControllerAssignments)(void* self, int32 direction,
                                           const Midi1ControllerParamIDAssignmentList* list);
  uint32 (*getNumMidi2ControllerAssignments)(void* self, int32 direction);
  tresult (*getMidi2ControllerAssignments)(void* self, int32 direction,
                                           const Midi2ControllerParamIDAssignmentList* list);
};
// Editor views.
struct ViewRect {
  // Edges, not a size: left 100 and right 900 give a width of 800.
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// The platform type of an X11 parent: the parent pointer carries the
// window id itself.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// Platform types are compared as text, since the host passes its own copy of the string at another
// address.
inline constexpr const char* kPlatformTypeHWND = "HWND";

struct IPlugViewTable {
  FUnknownTable unknown;
  tresult (*isPlatformTypeSupported)(void* self, const char* type);
  // type decides how parent is read: for X11 the pointer value is the window id and must not be
  // dereferenced, for the frame surface it is the address of a FrameSurfaceDescriptor.
  tresult (*attached)(void* self, void* parent, const char* type);
  tresult (*removed)(void* self);
  tresult (*onWheel)(void* self, float distance);
  tresult (*onKeyDown)(void* self, TChar key, int16 keyCode, int16 modifiers);
  tresult (*onKeyUp)(void* self, TChar key, int16 keyCode, int16 modifiers);
  tresult (*getSize)(void* self, ViewRect* size);
  tresult (*onSize)(void* self, ViewRect* newSize);
  tresult (*onFocus)(void* self, TBool state);
  tresult (*setFrame)(void* self, void* frame);
  tresult (*canResize)(void* self);
  // Works in place: rect comes in as the proposed size and goes out as one the view accepts.
  tresult (*checkSizeConstraint)(void* self, ViewRect* rect);
};
using IPlugView = Object<IPlugViewTable>;

struct IPlugFrameTable {
  FUnknownTable unknown;
  // The view asks and the host answers through onSize, possibly before this call returns, so the
  // view must hold no lock that onSize needs.
  tresult (*resizeView)(void* self, IPlugView* view, ViewRect* newSize);
};
using IPlugFrame = Object<IPlugFrameTable>;

struct IPlugViewContentScaleSupportTable {
  FUnknownTable unknown;
  tresult (*setContentScaleFactor)(void* self, float factor);
};
using IPlugViewContentScaleSupport = Object<IPlugViewContentScaleSupportTable>;

struct IEventHandlerTable {
  FUnknownTable unknown;
  void (*onFDIsSet)(void* self, int fd);
};
using IEventHandler = Object<IEventHandlerTable>;

struct ITimerHandlerTable {
  FUnknownTable unknown;
  // Carries no timer id, so timers that must be told apart need separate handlers.
  void (*onTimer)(void* self);
};
using ITimerHandler = Object<ITimerHandlerTable>;

struct IRunLoopTable {
  FUnknownTable unknown;
  tresult (*registerEventHandler)(void* self, IEventHandler* handler, int fd);
  // Finds the registration by handler pointer, so it must be the one registered. This has to
  // happen before the handler is destroyed, or the host would call into freed memory.
  tresult (*unregisterEventHandler)(void* self, IEventHandler* handler);
  // Whole milliseconds only: 1000 / 60 becomes 16, which is 62.5 ticks a second and not 60.
  tresult (*registerTimer)(void* self, ITimerHandler* handler, uint64 milliseconds);
  tresult (*unregisterTimer)(void* self, ITimerHandler* handler);
};
using IRunLoop = Object<IRunLoopTable>;

// The module's exported entry points on Linux.
using GetPluginFactoryProc = void* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

}  // namespace qz::vst3
