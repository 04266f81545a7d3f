// The class factory: one class, described for the host, built on demand.
// Every GetPluginFactory call makes an independent factory; the module keeps
// no global state.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/vst3/vst3.hpp"
#include "player-kit/vst/controller/component.hpp"
#include "player-kit/vst/text/fields.hpp"

namespace qz::player_kit::vst {

using namespace vst3;

namespace {

// Four quads, each the big-endian reading of four ASCII characters.
constexpr std::uint32_t quad(const char (&s)[5]) {
  // Going through unsigned char keeps a negative char from spreading its sign into the higher
  // bytes. As an example, quad("Vlmr") gives 0x566C6D72.
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

constexpr std::string_view kProductName = "Quen Zarvo";
constexpr std::string_view kVersion = "0.1.0";
constexpr std::string_view kVendor = "Velmor Software";
constexpr std::string_view kSubCategories = "Instrument|Synth";
constexpr std::string_view kSdkVersion = "VST 3.8.1";

// Holds what the host is told about the class and how to build it. The engine is a function
// pointer, so none is started until create_instance() calls it.
struct PluginDescriptor {
  std::string_view name;
  std::string_view version;
  std::optional<PluginEngineBridge::Made> (*engine)() noexcept;
  Uid cid;
};

// The table pointer has to stay first: the host's interface pointer is this object's address, and
// the host reads the table from there.
struct PluginFactory {
  const IPluginFactoryTable* table;
  std::atomic<std::int64_t> count{1};
  PluginDescriptor descriptor;
};

PluginFactory& self(void* p) { return *static_cast<PluginFactory*>(p); }

template <std::size_t N>
void put(char (&field)[N], std::string_view text) {
  text::write_bytes(std::span<char>(field, N), text);
}

template <class Info>
void describe(const PluginDescriptor& d, Info* info) {
  // This advertised id is the one create_instance() compares against, so the host can hand it back
  // unchanged.
  for (std::size_t i = 0; i < 16; ++i) info->cid[i] = static_cast<char>(d.cid[i]);
  info->cardinality = kManyInstances;
  put(info->category, kVstAudioEffectClass);
  put(info->name, d.name);
}

tresult create_instance(void* p, TUID cid, TUID id, void** obj) {
  if (cid == nullptr || id == nullptr || obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  const PluginDescriptor& d = self(p).descriptor;
  if (!same_uid(cid, d.cid)) return kNoInterface;
  try {
    std::optional<PluginEngineBridge::Made> engine = d.engine();
    // An absent engine comes without a reason, so it is reported as kOutOfMemory whatever the
    // cause.
    if (!engine) return kOutOfMemory;
    PluginComponent* component = PluginComponent::build(std::move(*engine));
    const tresult result = component->query_interface(id, obj);
    // build() returned count 1. A successful query made it 2, and this release leaves 1 for the
    // host; after a failed query it drops to 0 and the component is deleted.
    component->release();
    return result;
  } catch (...) {
    *obj = nullptr;
    return kResultFalse;
  }
}

constexpr IPluginFactoryTable kFactoryTable{
    {
        [](void* p, TUID id, void** obj) {
          if (obj == nullptr) return kInvalidArgument;
          *obj = nullptr;
          if (id == nullptr) return kInvalidArgument;
          // One pointer serves all three ids, since the IPluginFactory2 table begins with the
          // entries of IPluginFactory, which begin with those of FUnknown.
          if (!same_uid(id, iid::FUnknown) && !same_uid(id, iid::IPluginFactory) &&
              !same_uid(id, iid::IPluginFactory2)) {
            return kNoInterface;
          }
          self(p).table->unknown.addRef(p);
          *obj = p;
          return kResultOk;
        },
        [](void* p) -> uint32 {
          const std::int64_t before = self(p).count.fetch_add(1);
          if (before < 0) std::abort();
          return static_cast<uint32>(before + 1);
        },
        [](void* p) -> uint32 {
          const std::int64_t before = self(p).count.fetch_sub(1);
          // Components hold no reference to their factory, so they live on after this delete.
          if (before == 1) {
            delete &self(p);
            return 0;
          }
          return static_cast<uint32>(before - 1);
        },
    },
    [](void*, PFactoryInfo* info) {
      if (info == nullptr) return kInvalidArgument;
      put(info->vendor, kVendor);
      put(info->url, "");
      put(info->email, "");
      info->flags = kFactoryUnicode;
      return kResultOk;
    },
    [](void*) -> int32 { return 1; },
    [](void* p, int32 index, PClassInfo* info) {
      if (index != 0 || info == nullptr) return kInvalidArgument;
      describe(self(p).descriptor, info);
      return kResultOk;
    },
    create_instance,
    [](void* p, int32 index, PClassInfo2* info) {
      if (index != 0 || info == nullptr) return kInvalidArgument;
      describe(self(p).descriptor, info);
      info->classFlags = 0;
      put(info->subCategories, kSubCategories);
      put(info->vendor, kVendor);
      put(info->version, self(p).descriptor.version);
      put(info->sdkVersion, kSdkVersion);
      return kResultOk;
    },
};

}  // namespace

// The four quads spell the sixteen characters whose hex codes make up kClassIdText.
const Uid kClassId = make_uid(quad("Vlmr"), quad("QnZv"), quad("Audi"), quad("o001"));

void* make_plugin_factory() {
  try {
    // The descriptor keeps its own copy of the class id. A failed allocation gives the caller null
    // instead of an exception.
    auto* factory =
        new PluginFactory{&kFactoryTable, {1}, {kProductName, kVersion, &PluginEngineBridge::create, kClassId}};
    return factory;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace qz::player_kit::vst
