// A small host of our own around the built bundle: it loads the module with
// dlopen, reads the factory, and drives the component through its
// interface tables as a real host does: processing in blocks of several
// sizes, Volume automation, state round trips and the process call under
// the allocation counter and the hooks below it (malloc, glib locks).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"
#include "platform/soundfont/native_calls_test_support.hpp"
#include "platform/vst3/vst3.hpp"

namespace qz::vst3 {
namespace {

// At this rate and 120 BPM a quarter note lasts 60 * 48000 / 120 = 24,000 frames.
constexpr double kRate = 48000.0;

// The host's objects, each one table and a count that is never freed.
template <class Table>
struct HostObject {
  const Table* table;
};

// The head of the stream, event, queue and changes tables. It refuses every interface query after
// clearing the out pointer, and answers 1 to addRef and release without counting, so these objects
// can live on a test's stack whatever the module does with its references.
FUnknownTable host_unknown() {
  return {[](void*, TUID, void** obj) {
            if (obj != nullptr) *obj = nullptr;
            return kNoInterface;
          },
          [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }};
}

// table must stay the first member, because the tests pass the struct to the module as an IBStream
// by reinterpret_cast. The position at belongs to reading alone.
struct MemoryStream {
  const IBStreamTable* table;
  std::vector<char> bytes;
  std::size_t at = 0;
};

// The slots follow IBStream: read, write, seek, tell. Seek answers kResultOk and moves nothing.
const IBStreamTable kStreamTable{
    host_unknown(),
    [](void* p, void* buffer, int32 n, int32* got) {
      auto& s = *static_cast<MemoryStream*>(p);
      // A request past the end is cut to what is left: 10 bytes asked with 4 left copies 4,
      // reports 4 and still returns kResultOk, so the reader has to look at the count. at stays
      // within bytes.size(), which keeps the unsigned subtraction from wrapping.
      const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s.bytes.size() - s.at);
      std::memcpy(buffer, s.bytes.data() + s.at, k);
      s.at += k;
      if (got != nullptr) *got = static_cast<int32>(k);
      return kResultOk;
    },
    [](void* p, void* buffer, int32 n, int32* put) {
      auto& s = *static_cast<MemoryStream*>(p);
      const auto* b = static_cast<const char*>(buffer);
      // Writing appends and leaves at alone, so a stream just filled by getState can be read from
      // its beginning without a rewind.
      s.bytes.insert(s.bytes.end(), b, b + n);
      if (put != nullptr) *put = n;
      return kResultOk;
    },
    [](void*, int64, int32, int64*) { return kResultOk; },
    [](void* p, int64* pos) {
      *pos = static_cast<int64>(static_cast<MemoryStream*>(p)->at);
      return kResultOk;
    },
};

struct EventCapture {
  const IEventListTable* table;
  std::vector<Event> events;
};

// Count, get, add. Getting an event is refused because this list is for output: the module adds
// and the test reads the vector directly.
const IEventListTable kEventTable{
    host_unknown(),
    [](void* p) { return static_cast<int32>(static_cast<EventCapture*>(p)->events.size()); },
    [](void*, int32, Event*) { return kResultFalse; },
    [](void* p, Event* e) {
      // The event is copied, since the sink passes the address of a local. push_back may allocate,
      // which matters when a test counts allocations.
      static_cast<EventCapture*>(p)->events.push_back(*e);
      return kResultOk;
    },
};

// One parameter's automation for one block: pairs of sample offset and normalized value, listed by
// the tests in rising offset order.
struct Queue {
  const IParamValueQueueTable* table;
  ParamID id = 0;
  std::vector<std::pair<int32, double>> points;
};

const IParamValueQueueTable kQueueTable{
    host_unknown(),
    [](void* p) { return static_cast<Queue*>(p)->id; },
    [](void* p) { return static_cast<int32>(static_cast<Queue*>(p)->points.size()); },
    [](void* p, int32 i, int32* offset, double* value) {
      // The index is used as it comes, so the caller must keep below the count given by the slot
      // above.
      const auto& q = *static_cast<Queue*>(p);
      *offset = q.points[static_cast<std::size_t>(i)].first;
      *value = q.points[static_cast<std::size_t>(i)].second;
      return kResultOk;
    },
    [](void*, int32, double, int32*) { return kResultFalse; },
};

// Holds plain pointers to queues owned by the test, which must outlive the process call they are
// passed to.
struct Changes {
  const IParameterChangesTable* table;
  std::vector<Queue*> queues;
};

const IParameterChangesTable kChangesTable{
    host_unknown(),
    [](void* p) { return static_cast<int32>(static_cast<Changes*>(p)->queues.size()); },
    [](void* p, int32 i) {
      // The cast relies on table being the queue's first member. No reference is added for the
      // caller.
      return reinterpret_cast<IParamValueQueue*>(static_cast<Changes*>(p)->queues[static_cast<std::size_t>(i)]);
    },
    [](void*, const ParamID*, int32*) -> IParamValueQueue* { return nullptr; },
};

class Module {
 public:
  Module() {
    // RTLD_NOW resolves the module's functions at load, so an unresolved one fails here and not in
    // the middle of a test. RTLD_LOCAL keeps its symbols out of the lookup of libraries loaded
    // later.
    handle_ = dlopen(QZ_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    // EXPECT, because ASSERT contains a return with a value type that a constructor cannot have.
    // The plain return below keeps dlsym off a null handle.
    EXPECT_NE(handle_, nullptr) << dlerror();
    if (handle_ == nullptr) return;
    // ModuleEntry takes the dlopen handle and has to succeed before the factory is asked for.
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle_, "ModuleEntry"));
    EXPECT_TRUE(entry != nullptr && entry(handle_));
    get_factory_ = reinterpret_cast<GetPluginFactoryProc>(dlsym(handle_, "GetPluginFactory"));
  }
  ~Module() {
    if (handle_ == nullptr) return;
    // ModuleExit, but no dlclose: the module's process-wide caches stay
    // reachable until exit, as in a host that keeps its modules loaded.
    if (auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle_, "ModuleExit"))) exit();
  }
  // The caller owns one reference to the result and must release it. The result is null if the
  // entry point was not found.
  Object<IPluginFactoryTable>* factory() const {
    return static_cast<Object<IPluginFactoryTable>*>(get_factory_ != nullptr ? get_factory_() : nullptr);
  }
  void* symbol(const char* name) const { return dlsym(handle_, name); }

 private:
  void* handle_ = nullptr;
  GetPluginFactoryProc get_factory_ = nullptr;
};

// Loaded on first use and shared by the tests of the process. The static is destroyed at exit,
// which is when ModuleExit runs, so an Instance must not outlive main.
const Module& module() {
  static const Module m;
  return m;
}

// Takes the id from the factory, so Instance creates whatever class the module declares; the bytes
// themselves are checked in the factory test.
Uid class_id() {
  auto* f = module().factory();
  PClassInfo info{};
  EXPECT_EQ(f->table->getClassInfo(f, 0, &info), kResultOk);
  f->table->unknown.release(f);
  Uid id{};
  std::memcpy(id.data(), info.cid, 16);
  return id;
}

// One instance driven as a host drives it.
struct Instance {
  // Three interfaces of one object. The first comes from createInstance and the others from
  // queryInterface, each with its own reference to give back.
  Object<IComponentTable>* component = nullptr;
  Object<IAudioProcessorTable>* processor = nullptr;
  Object<IEditControllerTable>* controller = nullptr;

  // With prepare false the instance stops after initialize and max_block goes unused, for tests of
  // calls made before set-up. Otherwise the order is setupProcessing, setActive, setProcessing;
  // the lifecycle test shows the last two refused when nothing was set up.
  explicit Instance(int32 max_block, bool prepare = true) {
    auto* f = module().factory();
    const Uid cid = class_id();
    void* obj = nullptr;
    EXPECT_EQ(f->table->createInstance(f, uid_bytes(cid), uid_bytes(iid::IComponent), &obj), kResultOk);
    f->table->unknown.release(f);
    component = static_cast<Object<IComponentTable>*>(obj);
    EXPECT_EQ(component->table->base.unknown.queryInterface(component, uid_bytes(iid::IAudioProcessor), &obj),
              kResultOk);
    processor = static_cast<Object<IAudioProcessorTable>*>(obj);
    EXPECT_EQ(component->table->base.unknown.queryInterface(component, uid_bytes(iid::IEditController), &obj),
              kResultOk);
    controller = static_cast<Object<IEditControllerTable>*>(obj);
    // The host context is null, so the module has to initialize without one.
    EXPECT_EQ(component->table->base.initialize(component, nullptr), kResultOk);
    if (!prepare) return;
    ProcessSetup setup{kRealtime, kSample32, max_block, kRate};
    EXPECT_EQ(processor->table->setupProcessing(processor, &setup), kResultOk);
    EXPECT_EQ(component->table->setActive(component, 1), kResultOk);
    EXPECT_EQ(processor->table->setProcessing(processor, 1), kResultOk);
  }
  // Takes the set-up down in reverse: stop, deactivate, terminate, release. The component goes
  // last and its count must then be 0, so a reference left over by a test or by the module fails
  // here. Results of the first calls are ignored, since unprepared instances pass through as well.
  ~Instance() {
    processor->table->setProcessing(processor, 0);
    component->table->setActive(component, 0);
    component->table->base.terminate(component);
    controller->table->base.unknown.release(controller);
    processor->table->unknown.release(processor);
    EXPECT_EQ(component->table->base.unknown.release(component), 0U);
  }

  // Renders `frames` frames from `start` of a playing host transport at
  // `tempo`, in blocks of `block` frames.
  void render(
      std::vector<float>& left, std::vector<float>& right, std::size_t start, std::size_t frames, std::size_t block,
      double tempo, Changes* changes = nullptr, EventCapture* events = nullptr,
      const std::function<double(double)>& host_position = [](double quarters) { return quarters; }) {
    // assign drops earlier contents, so a test can reuse its vectors for several takes.
    left.assign(frames, 0.0F);
    right.assign(frames, 0.0F);
    for (std::size_t at = 0; at < frames; at += block) {
      // The last block takes the remainder: 100 frames in blocks of 64 give 64 and 36.
      const std::size_t n = std::min(block, frames - at);
      float* channels[2] = {left.data() + at, right.data() + at};
      AudioBusBuffers bus{};
      bus.numChannels = 2;
      bus.channelBuffers32 = channels;
      ProcessContext context{};
      context.state = kPlaying | kTempoValid | kProjectTimeMusicValid;
      context.sampleRate = kRate;
      context.tempo = tempo;
      // Frames to quarters: 48,000 frames at 120 BPM are 48000 * 120 / (60 * 48000) = 2. The
      // position comes from the absolute frame and not from a running sum, so no error builds up
      // over the blocks. host_position can then round or shift it as a host might.
      context.projectTimeMusic = host_position(static_cast<double>(start + at) * tempo / (60.0 * kRate));
      ProcessData data{};
      data.processMode = kRealtime;
      data.symbolicSampleSize = kSample32;
      data.numSamples = static_cast<int32>(n);
      data.numOutputs = 1;
      data.outputs = &bus;
      // Point offsets count from the start of a block, so passing the changes again would replay
      // them in each later block.
      data.inputParameterChanges = at == 0 ? reinterpret_cast<IParameterChanges*>(changes) : nullptr;
      data.outputEvents = reinterpret_cast<IEventList*>(events);
      data.processContext = &context;
      // The capture grows over all blocks while offsets restart at 0 in each, so only the events
      // added from here on can be checked for order.
      const std::size_t before = events != nullptr ? events->events.size() : 0;
      // A failed ASSERT leaves render but not the test that called it.
      ASSERT_EQ(processor->table->process(processor, &data), kResultOk);
      if (events == nullptr) continue;
      // Hosts expect each block's events in time order.
      EXPECT_TRUE(std::is_sorted(events->events.begin() + static_cast<std::ptrdiff_t>(before), events->events.end(),
                                 [](const Event& a, const Event& b) { return a.sampleOffset < b.sampleOffset; }));
    }
  }
};

TEST(Vst3Host, ModuleExportsAndFactoryDescribeTheClass) {
  auto* f = module().factory();
  ASSERT_NE(f, nullptr);
  auto* g = module().factory();
  EXPECT_NE(f, g);
  // g and f are separate objects: g's count reaches 0 here while f is used to the end of the test.
  EXPECT_EQ(g->table->unknown.release(g), 0U);

  PFactoryInfo factory{};
  ASSERT_EQ(f->table->getFactoryInfo(f, &factory), kResultOk);
  EXPECT_STREQ(factory.vendor, "Velmor Software");
  EXPECT_EQ(factory.flags, 16);
  EXPECT_TRUE(std::all_of(std::begin(factory.url), std::end(factory.url), [](char c) { return c == 0; }));
  EXPECT_EQ(f->table->countClasses(f), 1);

  PClassInfo2 info{};
  ASSERT_EQ(f->table->getClassInfo2(f, 0, &info), kResultOk);
  EXPECT_STREQ(info.name, "Quen Zarvo");
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.subCategories, "Instrument|Synth");
  EXPECT_STREQ(info.vendor, "Velmor Software");
  EXPECT_STREQ(info.version, "0.1.0");
  EXPECT_STREQ(info.sdkVersion, "VST 3.8.1");
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  const unsigned char linux_bytes[16] = {0x56, 0x6C, 0x6D, 0x72, 0x51, 0x6E, 0x5A, 0x76,
                                         0x41, 0x75, 0x64, 0x69, 0x6F, 0x30, 0x30, 0x31};
  EXPECT_EQ(std::memcmp(info.cid, linux_bytes, 16), 0);
  // Index 1 is just past the only class.
  EXPECT_EQ(f->table->getClassInfo2(f, 1, &info), kInvalidArgument);

  // Starting from a non-null value shows that the refusal itself clears the pointer.
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->table->unknown.queryInterface(f, uid_bytes(iid::IPluginFactory3), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // The extended interface sits on the same object, hence the equal pointer. The reference it adds
  // is given back at once, so that the last release can reach 0.
  EXPECT_EQ(f->table->unknown.queryInterface(f, uid_bytes(iid::IPluginFactory2), &obj), kResultOk);
  EXPECT_EQ(obj, f);
  f->table->unknown.release(f);

  unsigned char wrong[16];
  std::memcpy(wrong, info.cid, 16);
  // One flipped bit makes a class id the factory does not know. obj still holds f from the query
  // above, so the null check shows that the failed creation wrote to it.
  wrong[15] ^= 1;
  EXPECT_EQ(f->table->createInstance(f, reinterpret_cast<const char*>(wrong), uid_bytes(iid::IComponent), &obj),
            kNoInterface);
  EXPECT_EQ(obj, nullptr);
  // Here the class is right but the interface is not one to create; a view is asked for through
  // createView.
  EXPECT_EQ(f->table->createInstance(f, info.cid, uid_bytes(iid::IPlugView), &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(f->table->unknown.release(f), 0U);
  // Nothing but the three entry points is exported.
  EXPECT_EQ(module().symbol("_ZN2qz13player_kit3vst19make_plugin_factoryEv"), nullptr);
}

TEST(Vst3Host, ComponentFacesShareOneObjectAndAnswerTheirSmallMethods) {
  Instance a(4096);
  void* obj = nullptr;
  ASSERT_EQ(a.controller->table->base.unknown.queryInterface(a.controller, uid_bytes(iid::IComponent), &obj),
            kResultOk);
  EXPECT_EQ(obj, a.component);
  // Gives back the reference from the query; without this the destructor's final release would not
  // return 0.
  a.component->table->base.unknown.release(a.component);

  char cid[16];
  // Filled with 7 so that the zero check proves all 16 bytes were written.
  std::memset(cid, 7, 16);
  EXPECT_EQ(a.component->table->getControllerClassId(a.component, cid), kResultFalse);
  EXPECT_TRUE(std::all_of(cid, cid + 16, [](char c) { return c == 0; }));
  EXPECT_EQ(a.component->table->getBusCount(a.component, kAudio, kInput), 0);
  BusInfo bus{};
  EXPECT_EQ(a.component->table->getBusInfo(a.component, kAudio, kInput, 0, &bus), kInvalidArgument);
  ASSERT_EQ(a.component->table->getBusInfo(a.component, kEvent, kOutput, 0, &bus), kResultOk);
  EXPECT_EQ(std::u16string(bus.name), u"MIDI");
  EXPECT_EQ(bus.channelCount, 16);
  SpeakerArrangement mono = kMono;
  SpeakerArrangement stereo = kStereo;
  // The output is stereo only. An arrangement it cannot take is answered with kResultFalse and not
  // as an invalid argument.
  EXPECT_EQ(a.processor->table->setBusArrangements(a.processor, nullptr, 0, &mono, 1), kResultFalse);
  EXPECT_EQ(a.processor->table->setBusArrangements(a.processor, nullptr, 0, &stereo, 1), kResultTrue);
  EXPECT_EQ(a.processor->table->canProcessSampleSize(a.processor, kSample64), kResultFalse);
  // Two seconds at 48 kHz.
  EXPECT_EQ(a.processor->table->getTailSamples(a.processor), 96000U);
  ProcessSetup setup{kRealtime, kSample32, 512, kRate};
  EXPECT_EQ(a.processor->table->setupProcessing(a.processor, &setup), kInvalidArgument);  // active

  ASSERT_EQ(
      a.controller->table->base.unknown.queryInterface(a.controller, uid_bytes(iid::IProcessContextRequirements), &obj),
      kResultOk);
  auto* req = static_cast<Object<IProcessContextRequirementsTable>*>(obj);
  EXPECT_EQ(req->table->getProcessContextRequirements(req), 1092U);
  req->table->unknown.release(req);
}

TEST(Vst3Host, VolumeParameterDescribesAndConvertsItself) {
  Instance a(256);
  auto* c = a.controller;
  EXPECT_EQ(c->table->getParameterCount(c), 1);
  ParameterInfo info{};
  EXPECT_EQ(c->table->getParameterInfo(c, 1, &info), kInvalidArgument);
  ASSERT_EQ(c->table->getParameterInfo(c, 0, &info), kResultOk);
  EXPECT_EQ(std::u16string(info.title), u"Volume");
  EXPECT_EQ(std::u16string(info.shortTitle), u"Vol");
  EXPECT_EQ(std::u16string(info.units), u"%");
  EXPECT_EQ(info.defaultNormalizedValue, 0.85);
  EXPECT_EQ(info.flags, kCanAutomate);
  // The level is kept as a float. 0.85F widened to double is about 0.85000002, so a comparison
  // with 0.85 would fail, while the default in ParameterInfo is the double itself.
  EXPECT_EQ(c->table->getParamNormalized(c, 0), static_cast<double>(0.85F));
  // An unknown id reads as 0, as this call has no result code to refuse with.
  EXPECT_EQ(c->table->getParamNormalized(c, 7), 0.0);

  String128 s{};
  // The value is clamped to 0..1, scaled by 100 and shown with one decimal: 0.12345 becomes 12.345
  // and then 12.3%, and -2.0 becomes 0.0%.
  const struct {
    double value;
    const char16_t* text;
  } shown[] = {{0.85, u"85.0%"}, {1.0, u"100.0%"}, {-2.0, u"0.0%"}, {3.0, u"100.0%"}, {0.12345, u"12.3%"}};
  for (const auto& row : shown) {
    ASSERT_EQ(c->table->getParamStringByValue(c, 0, row.value, s), kResultOk);
    EXPECT_EQ(std::u16string(s), row.text) << row.value;
  }
  // Infinity is refused, unlike the finite 3.0 above, which clamps.
  EXPECT_EQ(c->table->getParamStringByValue(c, 0, INFINITY, s), kInvalidArgument);
  EXPECT_EQ(c->table->getParamStringByValue(c, 3, 0.5, s), kInvalidArgument);

  // Text is read as percent and clamped: " 42.5 % " gives 0.425, 150 gives 1.0 and 1e1 is 10
  // percent, so 0.1. Spaces around the number and percent signs after it are accepted. Empty text,
  // a leading percent sign, hexadecimal and non-finite numbers are refused.
  const struct {
    const char16_t* text;
    double value;  // negative: refused
  } read[] = {{u"85", 0.85}, {u"85%", 0.85}, {u" 42.5 % ", 0.425}, {u"50%%", 0.5}, {u"150", 1.0}, {u"-10", 0.0},
              {u"1e1", 0.1}, {u"", -1},      {u"abc", -1},         {u"%50", -1},   {u"inf", -1},  {u"nan", -1},
              {u"0x10", -1}};
  for (const auto& row : read) {
    std::u16string text(row.text);
    // -5.0 lies outside the normalized range, so it shows whether a refused call left the output
    // alone.
    double value = -5.0;
    const tresult r = c->table->getParamValueByString(c, 0, text.data(), &value);
    if (row.value < 0) {
      EXPECT_EQ(r, kResultFalse) << std::string(text.begin(), text.end());
      EXPECT_EQ(value, -5.0);
    } else {
      EXPECT_EQ(r, kResultOk) << std::string(text.begin(), text.end());
      EXPECT_DOUBLE_EQ(value, row.value);
    }
  }
  // By value these digits would clamp to 1.0 as 150 does, so it is the length of the text that
  // gets them refused.
  std::u16string long_digits(40, u'1');
  double untouched = -5.0;
  EXPECT_EQ(c->table->getParamValueByString(c, 0, long_digits.data(), &untouched), kResultFalse);

  // The conversion only scales by 100 and does not look at the id, so 5 is answered too.
  EXPECT_EQ(c->table->normalizedParamToPlain(c, 5, 0.5), 50.0);
  EXPECT_EQ(c->table->plainParamToNormalized(c, 0, 250.0), 1.0);
  EXPECT_EQ(c->table->setParamNormalized(c, 0, 1.5), kResultOk);
  EXPECT_EQ(c->table->getParamNormalized(c, 0), 1.0);
  // NaN cannot be clamped and is refused, as is an unknown id; both leave the 1.0 set before.
  EXPECT_EQ(c->table->setParamNormalized(c, 0, NAN), kInvalidArgument);
  EXPECT_EQ(c->table->setParamNormalized(c, 1, 0.5), kInvalidArgument);
  EXPECT_EQ(c->table->getParamNormalized(c, 0), 1.0);
}

// Root mean square, summed in double. v must not be empty: 0 / 0 gives NaN, and every comparison
// with that fails.
double rms(const std::vector<float>& v) {
  double sum = 0.0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(v.size()));
}

TEST(Vst3Host, PlaysItsPartAndSendsItsNotes) {
  Instance a(4096);
  std::vector<float> left;
  std::vector<float> right;
  EventCapture events{&kEventTable, {}};
  // Four seconds at 120 BPM, 8 quarters. The 192,000 frames make 46 full blocks and a last one of
  // 3,584.
  a.render(left, right, 0, 4 * 48000, 4096, 120.0, nullptr, &events);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return std::isfinite(x); }));
  EXPECT_GT(rms(left), 1e-3);
  EXPECT_GT(rms(right), 1e-3);
  const auto ons =
      std::count_if(events.events.begin(), events.events.end(), [](const Event& e) { return e.type == kNoteOnEvent; });
  EXPECT_GT(ons, 0);
  for (const Event& e : events.events) {
    EXPECT_EQ(e.busIndex, 0);
    EXPECT_GE(e.sampleOffset, 0);
    EXPECT_LT(e.sampleOffset, 4096);
  }
}

// Ardour gives the musical position rounded to its tick of 1/1920 of a
// quarter; taken as exact, every block would look like a relocation and
// restrike the sounding notes.
TEST(Vst3Host, AHostPositionRoundedToItsTickPlaysAsTheExactOne) {
  constexpr std::size_t kFrames = 4 * 48000;
  std::vector<float> exact_left;
  std::vector<float> exact_right;
  EventCapture exact_events{&kEventTable, {}};
  {
    Instance exact(1024);
    exact.render(exact_left, exact_right, 0, kFrames, 1024, 100.0, nullptr, &exact_events);
  }
  // At 100 BPM a block of 1024 frames advances 1024 * 100 / (60 * 48000) = 0.03556 quarters, which
  // is 68.27 ticks of 1/1920, so most blocks start between two ticks and get a position up to half
  // a tick off. The second round uses a coarser tick of 1/960.
  for (const double ticks : {1920.0, 960.0}) {
    Instance rounded(1024);
    std::vector<float> left;
    std::vector<float> right;
    EventCapture events{&kEventTable, {}};
    rounded.render(left, right, 0, kFrames, 1024, 100.0, nullptr, &events,
                   [ticks](double quarters) { return std::round(quarters * ticks) / ticks; });
    // Compared sample for sample without tolerance: the rounding may not show in the audio at all.
    EXPECT_EQ(left, exact_left) << ticks << " ticks per quarter";
    EXPECT_EQ(right, exact_right) << ticks << " ticks per quarter";
    EXPECT_EQ(events.events.size(), exact_events.events.size()) << ticks << " ticks per quarter";
  }
}

// A locate by the host is more than rounding: the sounding notes stop at the
// start of the block and the notes sounding at the new place are chased.
TEST(Vst3Host, AHostLocateStillRelocatesThePart) {
  Instance a(1024);
  std::vector<float> left;
  std::vector<float> right;
  EventCapture events{&kEventTable, {}};
  // 30 ticks of 1/1920, against the half tick that rounding can shift. At 100 BPM it is 28,800 /
  // 64 = 450 frames.
  constexpr double kJump = 1.0 / 64.0;  // quarters, beyond any host's rounding
  // The start of block 90 in quarters: 92,160 * 100 / (60 * 48000) = 3.2. From there on all
  // positions carry the same shift, so the transport jumps once. The 1e-9 in the comparison
  // absorbs rounding, so that block 90 itself is shifted.
  const double jump_at = 90.0 * 1024.0 * 100.0 / (60.0 * kRate);
  a.render(left, right, 0, 100 * 1024, 1024, 100.0, nullptr, &events,
           [&](double quarters) { return quarters >= jump_at - 1e-9 ? quarters + kJump : quarters; });
  // The capture keeps each block's offsets; the locate block is the first
  // one after the jump, so its releases come at offset 0 before any start.
  std::size_t offs_at_zero = 0;
  for (const Event& e : events.events) offs_at_zero += (e.type == kNoteOffEvent && e.sampleOffset == 0) ? 1U : 0U;
  // Some notes may end at offset 0 without a jump. This take without one gives their number, which
  // the locate has to exceed.
  Instance steady(1024);
  EventCapture steady_events{&kEventTable, {}};
  steady.render(left, right, 0, 100 * 1024, 1024, 100.0, nullptr, &steady_events);
  std::size_t steady_offs_at_zero = 0;
  for (const Event& e : steady_events.events) {
    steady_offs_at_zero += (e.type == kNoteOffEvent && e.sampleOffset == 0) ? 1U : 0U;
  }
  EXPECT_GT(offs_at_zero, steady_offs_at_zero);
}

TEST(Vst3Host, BlockSizesGiveTheAudioOfOneLongCall) {
  constexpr std::size_t kFrames = 16384;
  std::vector<float> long_left;
  std::vector<float> long_right;
  {
    // Prepared for the whole take in one call, whereas the split instances are prepared for 4096
    // and are given that or less.
    Instance whole(static_cast<int32>(kFrames));
    whole.render(long_left, long_right, 0, kFrames, kFrames, 120.0);
  }
  // Without this, two silent takes would compare as equal and prove nothing.
  ASSERT_GT(rms(long_left), 1e-4);
  for (std::size_t block : {1U, 64U, 256U, 4096U}) {
    Instance split(4096);
    std::vector<float> left;
    std::vector<float> right;
    split.render(left, right, 0, kFrames, block, 120.0);
    std::size_t differ = 0;
    // Differences are counted so that a failure prints one number and not up to 16,384 lines.
    for (std::size_t i = 0; i < kFrames; ++i) differ += (left[i] != long_left[i] || right[i] != long_right[i]) ? 1 : 0;
    EXPECT_EQ(differ, 0U) << "blocks of " << block;
  }
}

TEST(Vst3Host, VolumeAutomationRampsWithinTheAllowedStep) {
  constexpr std::size_t kFrames = 8192;
  std::vector<float> steady_left;
  std::vector<float> steady_right;
  {
    Instance steady(4096);
    steady.render(steady_left, steady_right, 0, kFrames, 4096, 120.0);
  }
  Instance moved(4096);
  Queue volume{&kQueueTable, 0, {{100, 0.1}, {2000, 1.0}}};
  // Id 1 is no parameter, so its 0.0 must have no effect. It comes first in the list to show that
  // the Volume queue behind it is still found.
  Queue other{&kQueueTable, 1, {{0, 0.0}}};
  Changes changes{&kChangesTable, {&other, &volume}};
  std::vector<float> left;
  std::vector<float> right;
  moved.render(left, right, 0, kFrames, 4096, 120.0, &changes);
  // The applied gain, read back where the steady take is loud enough.
  const double step = 200.0 / kRate;
  // NAN means there is no previous gain to compare with, at the start and after a quiet frame.
  double previous = NAN;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < kFrames; ++i) {
    // Near zero the quotient of two samples says little about the gain, and a steady sample of 0
    // would be a division by zero.
    if (std::fabs(steady_left[i]) < 1e-3F) {
      previous = NAN;
      continue;
    }
    // The steady take plays at the default 0.85, so the ratio of the takes times 0.85 is the gain
    // of the moved one: 0.02 against 0.17 gives 0.1.
    const double gain = 0.85 * static_cast<double>(left[i]) / static_cast<double>(steady_left[i]);
    if (!std::isnan(previous)) {
      // step is 200 / 48000, about 0.0042 per frame, so the fall from 0.85 to 0.1 has to take at
      // least 180 frames. The added 1e-4 covers float rounding in the quotient.
      EXPECT_LE(std::fabs(gain - previous), step + 1e-4) << "frame " << i;
      ++compared;
    }
    // The first point lies at offset 100, and nothing may move before it.
    if (i < 100) {
      EXPECT_NEAR(gain, 0.85, 1e-4);
    }
    previous = gain;
  }
  // Keeps the test from passing on a take that is mostly too quiet to compare.
  EXPECT_GT(compared, 1000U);
  // After the block the controller reports the last point of the queue.
  EXPECT_EQ(moved.controller->table->getParamNormalized(moved.controller, 0), 1.0);
}

TEST(Vst3Host, ProcessAllocatesNothingOncePrepared) {
  Instance a(4096);
  std::vector<float> left(4096);
  std::vector<float> right(4096);
  EventCapture events{&kEventTable, {}};
  // The host's addEvent runs inside the measured call on the same thread, so the vector gets its
  // room beforehand; its growth would otherwise be counted.
  events.events.reserve(100000);
  // One block outside the measurement, so that work done on first use is not counted.
  a.render(left, right, 0, 4096, 4096, 120.0, nullptr, &events);
  left.resize(4096);
  right.resize(4096);
  Queue volume{&kQueueTable, 0, {{10, 0.5}, {300, 0.9}}};
  Changes changes{&kChangesTable, {&volume}};
  changes.queues.reserve(4);
  std::size_t allocations = 0;
  std::size_t heap = 0;
  std::size_t blocking = 0;
  for (int block = 0; block < 40; ++block) {
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessContext context{};
    context.state = kPlaying | kTempoValid | kProjectTimeMusicValid;
    context.tempo = 100.0;
    // The first block ended at 4096 * 120 / (60 * 48000) = 0.171 quarters, but this take starts at
    // 0.142 because its tempo is 100. The tempo change and the step back are therefore measured
    // too.
    context.projectTimeMusic = (4096.0 + block * 1024.0) * 100.0 / (60.0 * kRate);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 1024;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputParameterChanges = reinterpret_cast<IParameterChanges*>(&changes);
    data.outputEvents = reinterpret_cast<IEventList*>(&events);
    data.processContext = &context;
    // Both scopes open just before process and are read while still open. ThisThread leaves out
    // allocations made by other threads.
    soundfont::testing::NativeCallScope native;
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    ASSERT_EQ(a.processor->table->process(a.processor, &data), kResultOk);
    // Frees count as well, since they can take the heap's lock just as allocations can.
    allocations += scope.allocations() + scope.frees();
    heap += native.heap_calls();
    blocking += native.blocking_calls();
  }
  EXPECT_EQ(allocations, 0U);
  // Without the hooks these two counters prove nothing, and the check rests on operator new and
  // delete alone.
  if (soundfont::testing::native_hooks_available()) {
    EXPECT_EQ(heap, 0U) << "malloc and free below operator new";
    EXPECT_EQ(blocking, 0U) << "glib locks, waits and OpenMP regions";
  }
  // The counter does see the module's heap: saving the state allocates.
  MemoryStream saved{&kStreamTable, {}, 0};
  // Room for 65,536 bytes up front, so that the allocations counted are not the stream growing.
  saved.bytes.reserve(1 << 16);
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  ASSERT_EQ(a.component->table->getState(a.component, reinterpret_cast<IBStream*>(&saved)), kResultOk);
  EXPECT_GT(scope.allocations(), 0U);
}

TEST(Vst3Host, StateRoundTripsThroughTheHostsStream) {
  Instance a(512);
  auto* c = a.component;
  MemoryStream saved{&kStreamTable, {}, 0};
  ASSERT_EQ(c->table->getState(c, reinterpret_cast<IBStream*>(&saved)), kResultOk);
  ASSERT_GE(saved.bytes.size(), 4U);
  // The state is a little-endian byte count followed by the JSON text: bytes 2C 01 00 00 mean 300,
  // and the stream is then 304 bytes long. The casts to unsigned char keep bytes above 0x7F from
  // being sign-extended.
  const std::uint32_t n = static_cast<unsigned char>(saved.bytes[0]) |
                          (static_cast<unsigned char>(saved.bytes[1]) << 8) |
                          (static_cast<unsigned char>(saved.bytes[2]) << 16);
  EXPECT_EQ(saved.bytes.size(), 4U + n);
  const std::string json(saved.bytes.begin() + 4, saved.bytes.end());
  EXPECT_NE(json.find("\"takes\""), std::string::npos);
  EXPECT_EQ(c->table->setState(c, reinterpret_cast<IBStream*>(&saved)), kResultOk);

  // A document with another level sets the Volume.
  std::string half = json;
  const auto at = half.find("\"level\":");
  ASSERT_NE(at, std::string::npos);
  const auto end = half.find_first_of(",}", at);
  // Replaces the key with its value, up to the next comma or brace, and leaves the rest of the
  // document as it was. The text may change length, so the prefix is computed anew below.
  half.replace(at, end - at, "\"level\":0.5");
  MemoryStream restored{&kStreamTable, {}, 0};
  const auto m = static_cast<std::uint32_t>(half.size());
  for (int i = 0; i < 4; ++i) restored.bytes.push_back(static_cast<char>((m >> (8 * i)) & 0xFF));
  restored.bytes.insert(restored.bytes.end(), half.begin(), half.end());
  EXPECT_EQ(a.controller->table->setComponentState(a.controller, reinterpret_cast<IBStream*>(&restored)), kResultOk);
  // 0.5 is exact as a float, so it needs no cast as 0.85 did.
  EXPECT_EQ(a.controller->table->getParamNormalized(a.controller, 0), 0.5);

  MemoryStream oversized{&kStreamTable, {0x01, (char)0x80, 0x00, 0x00}, 0};  // 32,769
  EXPECT_EQ(c->table->setState(c, reinterpret_cast<IBStream*>(&oversized)), kInvalidArgument);
  // A count of 0 gets kResultFalse, a different answer from the invalid length above.
  MemoryStream empty{&kStreamTable, {0, 0, 0, 0}, 0};
  EXPECT_EQ(c->table->setState(c, reinterpret_cast<IBStream*>(&empty)), kResultFalse);
  EXPECT_EQ(c->table->getState(c, nullptr), kInvalidArgument);
}

TEST(Vst3Host, ProcessRefusesBadBuffersAndSilencesWhenNotProcessing) {
  Instance a(64);
  std::vector<float> memory(256, 1.0F);
  // 64 frames take 256 bytes per channel, so the left channel would run into the right.
  float* channels[2] = {memory.data(), memory.data() + 25};  // overlapping: 100 bytes apart
  AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers32 = channels;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 64;
  data.numOutputs = 1;
  data.outputs = &bus;
  EXPECT_EQ(a.processor->table->process(a.processor, &data), kInvalidArgument);
  // The buffer still holds its 1.0, so the refusal came before any write.
  EXPECT_EQ(memory[0], 1.0F);
  data.numSamples = 65;
  EXPECT_EQ(a.processor->table->process(a.processor, &data), kInvalidArgument);
  // Now the channels are 128 floats apart, with 64 used in each.
  channels[1] = memory.data() + 128;
  data.numSamples = 64;
  ASSERT_EQ(a.processor->table->setProcessing(a.processor, 0), kResultOk);
  EXPECT_EQ(a.processor->table->process(a.processor, &data), kResultOk);
  // One bit per channel: 1 for the left plus 2 for the right.
  EXPECT_EQ(bus.silenceFlags, 3U);
  EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 64, [](float x) { return x == 0.0F; }));
}

// Unlike the other host objects this one really counts. refs starts at 1 for the test's own
// reference, so anything above that is held by the module.
struct Handler {
  const IComponentHandlerTable* table;
  int refs = 1;
  std::vector<std::pair<int, double>> edits;
};

const IComponentHandlerTable kHandlerTable{
    {[](void*, TUID, void** obj) {
       *obj = nullptr;
       return kNoInterface;
     },
     [](void* p) -> uint32 { return static_cast<uint32>(++static_cast<Handler*>(p)->refs); },
     [](void* p) -> uint32 { return static_cast<uint32>(--static_cast<Handler*>(p)->refs); }},
    [](void*, ParamID) { return kResultOk; },
    [](void* p, ParamID, ParamValue v) {
      static_cast<Handler*>(p)->edits.push_back({1, v});
      return kResultOk;
    },
    [](void*, ParamID) { return kResultOk; },
    [](void*, int32) { return kResultOk; },
};

TEST(Vst3Host, LifecycleRefusesCallsOutOfOrderAndBadSetups) {
  Instance a(0, false);
  auto* p = a.processor;
  auto* c = a.component;
  // Without a sample rate there is no tail to report.
  EXPECT_EQ(p->table->getTailSamples(p), 0U);
  EXPECT_EQ(c->table->setActive(c, 1), kResultFalse);
  EXPECT_EQ(p->table->setProcessing(p, 1), kResultFalse);
  EXPECT_EQ(c->table->activateBus(c, kAudio, kOutput, 1, 0), kInvalidArgument);

  // Before any set-up only a block of 0 frames passes; it sets the Volume.
  Queue volume{&kQueueTable, 0, {{0, 0.3}}};
  Changes changes{&kChangesTable, {&volume}};
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.inputParameterChanges = reinterpret_cast<IParameterChanges*>(&changes);
  // numSamples is 0 from the initializer, so this passes although nothing was set up.
  EXPECT_EQ(p->table->process(p, &data), kResultOk);
  EXPECT_EQ(a.controller->table->getParamNormalized(a.controller, 0), static_cast<double>(0.3F));
  data.numSamples = 1;
  EXPECT_EQ(p->table->process(p, &data), kInvalidArgument);

  // 1,048,577 is one above 2^20, and the two finite rates lie just below 16,000 and just above
  // 192,000. Bad block or sample sizes are invalid arguments, while an unsupported rate is
  // answered with kResultFalse.
  const struct {
    int32 size;
    int32 max;
    double rate;
    tresult expected;
  } setups[] = {{kSample32, 0, kRate, kInvalidArgument},   {kSample32, 1048577, kRate, kInvalidArgument},
                {kSample64, 512, kRate, kInvalidArgument}, {kSample32, 512, 15999.9, kResultFalse},
                {kSample32, 512, 192000.5, kResultFalse},  {kSample32, 512, NAN, kResultFalse}};
  for (const auto& row : setups) {
    ProcessSetup setup{kRealtime, row.size, row.max, row.rate};
    EXPECT_EQ(p->table->setupProcessing(p, &setup), row.expected) << row.max << " " << row.rate;
  }
  // None of the refused set-ups may count as one, so activation still fails.
  EXPECT_EQ(c->table->setActive(c, 1), kResultFalse);
  ProcessSetup setup{kRealtime, kSample32, 512, 44100.4};
  ASSERT_EQ(p->table->setupProcessing(p, &setup), kResultOk);
  // Twice 44100.4 is 88,200.8; the fraction is dropped and not rounded up.
  EXPECT_EQ(p->table->getTailSamples(p), 88200U);
  EXPECT_EQ(c->table->setActive(c, 1), kResultOk);
  EXPECT_EQ(p->table->setProcessing(p, 1), kResultOk);
}

TEST(Vst3Host, AStopReleasesTheSoundingNotesAtTheStartOfTheNextBlock) {
  Instance a(4096);
  std::vector<float> left;
  std::vector<float> right;
  EventCapture events{&kEventTable, {}};
  a.render(left, right, 0, 8192, 4096, 120.0, nullptr, &events);
  // Note-ons minus note-offs are the notes still sounding after 8,192 frames: 7 starts and 4
  // releases would leave 3.
  std::size_t held = 0;
  for (const Event& e : events.events) held += e.type == kNoteOnEvent ? 1 : 0;
  for (const Event& e : events.events) held -= e.type == kNoteOffEvent ? 1 : 0;
  ASSERT_GT(held, 0U) << "notes sound at the end of the first blocks";

  // Stopped and started with no process call between, so the releases can reach the host only with
  // the next block.
  ASSERT_EQ(a.processor->table->setProcessing(a.processor, 0), kResultOk);
  ASSERT_EQ(a.processor->table->setProcessing(a.processor, 1), kResultOk);
  EventCapture after{&kEventTable, {}};
  a.render(left, right, 8192, 64, 64, 120.0, nullptr, &after);
  std::size_t offs = 0;
  for (const Event& e : after.events) {
    if (e.type == kNoteOffEvent) {
      EXPECT_EQ(e.sampleOffset, 0);
      ++offs;
    }
  }
  // More releases than held notes are accepted; fewer would leave a note hanging in the host.
  EXPECT_GE(offs, held);
}

TEST(Vst3Host, DeactivatedBusesSilenceTheirOutputOnly) {
  Instance a(4096);
  auto* c = a.component;
  ASSERT_EQ(c->table->activateBus(c, kAudio, kOutput, 0, 0), kResultOk);
  std::vector<float> left;
  std::vector<float> right;
  EventCapture events{&kEventTable, {}};
  a.render(left, right, 0, 8192, 4096, 120.0, nullptr, &events);
  // Compared with exactly 0: an inactive bus gets no signal at all, however faint.
  EXPECT_EQ(rms(left), 0.0);
  EXPECT_FALSE(events.events.empty()) << "events flow while the audio bus is off";

  ASSERT_EQ(c->table->activateBus(c, kAudio, kOutput, 0, 1), kResultOk);
  // The switches are swapped on the same instance, which plays on from frame 8192, so each bus is
  // seen to work without the other.
  ASSERT_EQ(c->table->activateBus(c, kEvent, kOutput, 0, 0), kResultOk);
  EventCapture none{&kEventTable, {}};
  a.render(left, right, 8192, 8192, 4096, 120.0, nullptr, &none);
  EXPECT_GT(rms(left), 1e-4);
  EXPECT_TRUE(none.events.empty());
}

TEST(Vst3Host, WithoutBuffersThePartStillAdvancesAndSendsItsNotes) {
  Instance a(4096);
  EventCapture events{&kEventTable, {}};
  ProcessContext context{};
  context.state = kPlaying | kTempoValid | kProjectTimeMusicValid;
  context.tempo = 120.0;
  // numOutputs stays 0 and outputs null, so process has nowhere to write audio.
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 4096;
  data.outputEvents = reinterpret_cast<IEventList*>(&events);
  data.processContext = &context;
  for (int block = 0; block < 4; ++block) {
    // Each block advances 4096 * 120 / (60 * 48000) = 0.171 quarters, so the four cover about
    // 0.68.
    context.projectTimeMusic = block * 4096.0 * 120.0 / (60.0 * kRate);
    ASSERT_EQ(a.processor->table->process(a.processor, &data), kResultOk);
  }
  EXPECT_FALSE(events.events.empty());
}

TEST(Vst3Host, TheComponentHandlerIsKeptWithOneReferenceUntilReplacedOrTerminated) {
  Instance a(512);
  auto* c = a.controller;
  Handler h{&kHandlerTable, 1, {}};
  ASSERT_EQ(c->table->setComponentHandler(c, reinterpret_cast<IComponentHandler*>(&h)), kResultOk);
  EXPECT_EQ(h.refs, 2);
  ASSERT_EQ(c->table->setComponentHandler(c, nullptr), kResultOk);
  EXPECT_EQ(h.refs, 1);
  ASSERT_EQ(c->table->setComponentHandler(c, reinterpret_cast<IComponentHandler*>(&h)), kResultOk);
  // Called through the controller, but it terminates the one object that all three interfaces
  // share.
  ASSERT_EQ(c->table->base.terminate(c), kResultOk);
  EXPECT_EQ(h.refs, 1) << "terminate lets the handler go";
  // The call reports success even though the handler is not taken, so only the count tells the
  // difference.
  ASSERT_EQ(c->table->setComponentHandler(c, reinterpret_cast<IComponentHandler*>(&h)), kResultOk);
  EXPECT_EQ(h.refs, 1) << "not kept between terminate and initialize";
  ASSERT_EQ(c->table->base.initialize(c, nullptr), kResultOk);
  ASSERT_EQ(c->table->setComponentHandler(c, reinterpret_cast<IComponentHandler*>(&h)), kResultOk);
  EXPECT_EQ(h.refs, 2);
  // h is declared after a and so destroyed before it. Were the handler still set, the destructor
  // of a would release an object that is gone.
  ASSERT_EQ(c->table->setComponentHandler(c, nullptr), kResultOk);
}

}  // namespace

}  // namespace qz::vst3
