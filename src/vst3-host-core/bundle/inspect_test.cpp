// Factory inspection against a scripted factory, the wire form of class
// records and the text of fixed character arrays.
#include "vst3-host-core/bundle/inspect.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

// One object answering all three factory interfaces, as configured.
struct FakeFactory {
  // Has to stay the first member: the inspected code takes the first word of the object as the
  // pointer to its function table.
  const IPluginFactory3Table* table;
  int32 count = 0;
  bool has2 = true;
  bool has3 = true;
  std::vector<int> fail3;  // indices whose unicode info fails
  std::vector<int> fail2;
  std::string category = kVstAudioEffectClass;
  int refs = 0;  // interfaces handed out and not released
};

// Works for each interface because queryInterface hands back the object's own address.
FakeFactory* self(void* p) { return static_cast<FakeFactory*>(p); }
bool listed(const std::vector<int>& v, int32 i) { return std::find(v.begin(), v.end(), i) != v.end(); }
// Gives classes different ids: index 0 holds bytes 00 to 0f, index 1 holds 10 to 1f.
void fill_cid(char* cid, int32 index) {
  for (int k = 0; k < 16; ++k) cid[k] = static_cast<char>(k + 16 * index);
}

// The version 3 table begins with the tables of the older interfaces, so this one serves them all.
// The lambdas capture nothing, which lets them convert to plain function pointers, and they reach
// their state through p.
const IPluginFactory3Table kFakeTable{
    {{[](void* p, TUID iid, void** obj) {
        *obj = nullptr;
        auto* f = self(p);
        // Only the two switchable interfaces can be refused; any other id is granted and counted
        // as a reference.
        if ((same_uid(iid, iid::IPluginFactory2) && !f->has2) || (same_uid(iid, iid::IPluginFactory3) && !f->has3)) {
          return kNoInterface;
        }
        ++f->refs;
        *obj = p;
        return kResultOk;
      },
      [](void* p) { return static_cast<uint32>(++self(p)->refs); },
      [](void* p) { return static_cast<uint32>(--self(p)->refs); }},
     [](void*, PFactoryInfo* info) {
       std::strcpy(info->vendor, "Factory Vendor");
       return kResultOk;
     },
     [](void* p) { return self(p)->count; },
     [](void* p, int32 i, PClassInfo* info) {
       fill_cid(info->cid, i);
       // Copies no terminator and relies on the caller passing a zeroed structure, as
       // inspect_factory does.
       std::memcpy(info->category, self(p)->category.data(), self(p)->category.size());
       std::strcpy(info->name, "Basic");
       return kResultOk;
     },
     [](void*, TUID, TUID, void**) { return kNotImplemented; },
     [](void* p, int32 i, PClassInfo2* info) {
       // Fails before writing anything, so no half-filled record is left behind.
       if (listed(self(p)->fail2, i)) return kResultFalse;
       fill_cid(info->cid, i);
       std::memcpy(info->category, self(p)->category.data(), self(p)->category.size());
       std::strcpy(info->name, "Second");
       std::strcpy(info->version, "2.0");
       std::strcpy(info->subCategories, "Fx|Delay");
       // Index 2 alone names a vendor, which separates a class's own vendor from the factory's
       // fallback.
       if (i == 2) std::strcpy(info->vendor, "Own Vendor");
       return kResultOk;
     }},
    [](void* p, int32 i, PClassInfoW* info) {
      if (listed(self(p)->fail3, i)) return kResultFalse;
      fill_cid(info->cid, i);
      std::memcpy(info->category, self(p)->category.data(), self(p)->category.size());
      const std::u16string name = u"W\u00e9ird";
      // Sizes are in bytes, two per UTF-16 unit: the 4 units of "Wide" take 8 and the 3 of "3.1"
      // take 6.
      std::memcpy(info->name, name.data(), name.size() * 2);
      std::memcpy(info->vendor, u"Wide", 8);
      std::memcpy(info->version, u"3.1", 6);
      std::strcpy(info->subCategories, "Instrument|Synth");
      return kResultOk;
    },
    [](void*, void*) { return kResultOk; },
};

// Sets the table pointer before the call, as a FakeFactory does not set it itself. No library is
// loaded here; the paths are plain strings that must come back unchanged in the records.
Result<std::vector<FactoryClass>, Vst3HostError> inspect(FakeFactory& f) {
  f.table = &kFakeTable;
  return registry::inspect_factory(&f, "/b.vst3", "/b.vst3/m.so", std::optional<std::string>("prod"));
}

TEST(FactoryInspection, ClassCountLimit) {
  // The limit itself, one above it, and a negative count that must not pass as small.
  for (const int32 count : {4096, 4097, -1}) {
    FakeFactory f;
    f.count = count;
    // A category that is filtered out keeps the list empty, so 4096 shows that the count is
    // accepted without building records.
    f.category = "Other";
    const auto classes = inspect(f);
    if (count == 4096) {
      ASSERT_TRUE(classes);
      EXPECT_TRUE(classes->empty());
    } else {
      ASSERT_FALSE(classes);
      EXPECT_EQ(classes.error().message(),
                "VST3 factory reported an unsupported class count of " + std::to_string(count));
    }
    // Holds on both paths: the refused counts return before any interface is taken, the accepted
    // one releases what it took.
    EXPECT_EQ(f.refs, 0);
  }
}

TEST(FactoryInspection, EachIndexFallsBackToTheNextInfo) {
  FakeFactory f;
  f.count = 3;
  // The Unicode record fails for all three, and index 1 loses the second form too, so indices 0
  // and 2 come from PClassInfo2 and index 1 from the basic record.
  f.fail3 = {0, 1, 2};
  f.fail2 = {1};
  auto classes = inspect(f);
  ASSERT_TRUE(classes);
  ASSERT_EQ(classes->size(), 3U);
  const auto& second = (*classes)[0];
  // The id bytes 0 to 15 appear in memory order, two lowercase hexadecimal digits each.
  EXPECT_EQ(second.uid, "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(second.name, "Second");
  EXPECT_EQ(second.vendor, "Factory Vendor");  // empty vendor field
  EXPECT_EQ(second.version, "2.0");
  EXPECT_EQ(second.sub_categories, "Fx|Delay");
  EXPECT_EQ(second.category, "Audio Module Class");
  EXPECT_EQ(second.bundle_path, "/b.vst3");
  EXPECT_EQ(second.module_path, "/b.vst3/m.so");
  EXPECT_EQ(second.velmor_product_id, "prod");
  const auto& basic = (*classes)[1];
  EXPECT_EQ(basic.name, "Basic");
  EXPECT_EQ(basic.vendor, "Factory Vendor");
  EXPECT_EQ(basic.version, "");
  EXPECT_EQ(basic.sub_categories, "");
  EXPECT_EQ((*classes)[2].vendor, "Own Vendor");
  EXPECT_EQ(f.refs, 0);

  // With nothing set to fail, the Unicode record answers first, and its name must come out as
  // UTF-8.
  FakeFactory unicode;
  unicode.count = 1;
  classes = inspect(unicode);
  ASSERT_TRUE(classes && classes->size() == 1U);
  EXPECT_EQ((*classes)[0].name, "W\u00e9ird");
  EXPECT_EQ((*classes)[0].vendor, "Wide");
  EXPECT_EQ((*classes)[0].version, "3.1");
  EXPECT_EQ((*classes)[0].sub_categories, "Instrument|Synth");

  FakeFactory basic_only;
  basic_only.count = 1;
  // Both optional queries now return no interface, which leaves only the basic record.
  basic_only.has2 = basic_only.has3 = false;
  classes = inspect(basic_only);
  ASSERT_TRUE(classes && classes->size() == 1U);
  EXPECT_EQ((*classes)[0].name, "Basic");
}

TEST(FactoryInspection, OnlyTheExactCategoryIsKept) {
  // A difference in case, a trailing space and another category altogether: each must be dropped
  // without an error.
  for (const char* category : {"audio module class", "Audio Module Class ", "Component Controller Class"}) {
    FakeFactory f;
    f.count = 2;
    f.category = category;
    const auto classes = inspect(f);
    ASSERT_TRUE(classes);
    EXPECT_TRUE(classes->empty()) << category;
  }
}

TEST(FactoryInspection, FixedArrayText) {
  char name[64];
  // Fills the array to its last byte, so only the size argument ends the text.
  std::memset(name, 'a', sizeof name);
  EXPECT_EQ(text_of_char8(name, sizeof name), std::string(64, 'a'));
  // The literal is split because a hexadecimal escape takes in every hex digit after it: "\xffb"
  // would be read as one escape. The stray ff gives one replacement, the cut-off e2 82 one, and
  // the encoded surrogate ed a0 80 three.
  const char bad[] =
      "a\xff"
      "b\xe2\x82"
      "c\xed\xa0\x80";
  EXPECT_EQ(text_of_char8(bad, sizeof bad), "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD");
  // A high surrogate before a letter and a low one on its own each give one replacement, the pair
  // after them joins to one character, and the z behind the zero is not read.
  const char16_t wide[] = {u'x', 0xD800, u'y', 0xDC00, 0xD83D, 0xDE00, 0, u'z'};
  EXPECT_EQ(text_of_char16(wide, 8), "x\uFFFDy\uFFFD\U0001F600");
}

std::string wire_text(const FactoryClassWire& record) {
  std::string out;
  write_wire(out, record);
  return out;
}

Result<FactoryClassWire, json::Error> read_wire(std::string_view text) {
  // Goes through a whole document read, so text left after the record would count as part of the
  // input under test.
  return json::read_document(text, {.max_bytes = 4096}, [](json::Reader& r) -> Result<FactoryClassWire, json::Error> {
    FactoryClassWire record;
    if (auto s = r.read(record); !s) return std::unexpected(s.error());
    return record;
  });
}

TEST(FactoryClassWireForm, WritesSixMembersAndReadsStrictly) {
  // The quote in the name checks escaping on the way out and back; the empty product id must be
  // written as null.
  FactoryClassWire record{"000102030405060708090a0b0c0d0e0f", "N\"", "V", "1", "Fx", std::nullopt};
  const std::string text = wire_text(record);
  EXPECT_EQ(text, R"({"uid":"000102030405060708090a0b0c0d0e0f","name":"N\"","vendor":"V","version":"1",)"
                  R"("sub_categories":"Fx","velmor_product_id":null})");
  auto back = read_wire(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, record);
  record.velmor_product_id = "p";
  back = read_wire(wire_text(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, record);

  // The product id may be left out of an object and then reads as empty.
  back = read_wire(R"({"uid":"u","name":"n","vendor":"v","version":"1","sub_categories":"s"})");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->velmor_product_id);
  // The array form assigns values by position and needs all six, so here the null has to be
  // present.
  back = read_wire(R"(["u","n","v","1","s",null])");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sub_categories, "s");

  // Each text breaks one rule: an unknown, repeated or missing member, an array that is one short,
  // a wrong value type, and a document that is no record at all. Messages are compared by
  // substring, so added details such as a position do not matter.
  const struct {
    const char* text;
    const char* message;
  } kBad[] = {
      {R"({"uid":"u","name":"n","vendor":"v","version":"1","sub_categories":"s","category":"c"})",
       "unknown field `category`"},
      {R"({"uid":"u","uid":"u"})", "duplicate field `uid`"},
      {R"({"uid":"u","name":"n","vendor":"v","version":"1"})", "missing field `sub_categories`"},
      {R"(["u","n","v","1","s"])", "invalid length 5, expected struct FactoryClass with 6 elements"},
      {R"({"uid":1,"name":"n","vendor":"v","version":"1","sub_categories":"s"})", "invalid type"},
      {R"(7)", "struct FactoryClass"},
  };
  for (const auto& bad : kBad) {
    const auto read = read_wire(bad.text);
    ASSERT_FALSE(read) << bad.text;
    EXPECT_NE(json::message(read.error()).find(bad.message), std::string::npos) << json::message(read.error());
  }
}

TEST(FactoryInspection, DescribesRealBundles) {
  // QZ_TEST_MODULES is set by the build and names the directory with the built test bundles.
  const std::string gate = std::string(QZ_TEST_MODULES) + "/gate-tone.vst3";
  const std::string module = gate + "/Contents/x86_64-linux/gate-tone.so";
  const auto classes = registry::describe_bundle(gate, module);
  ASSERT_TRUE(classes) << classes.error().message();
  ASSERT_EQ(classes->size(), 1U);
  EXPECT_EQ((*classes)[0].bundle_path, gate);
  EXPECT_EQ((*classes)[0].module_path, module);
  // Without a product id for this bundle the field must stay empty and not become an empty string.
  EXPECT_FALSE((*classes)[0].velmor_product_id);

  // A path with no library behind it must return a load error as a value.
  const auto missing = registry::describe_bundle(gate, gate + "/nothing.so");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Vst3HostErrorKind::LibraryLoad);
}

}  // namespace
}  // namespace qz::vst3_host
