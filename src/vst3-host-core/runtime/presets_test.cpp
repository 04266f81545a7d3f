// Presets through the unit interface: the active-preset text, the list of
// the first program list in the host's process, and the preset child's
// reply read back through its pipe.
#include "vst3-host-core/runtime/presets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "vst3-host-core/bundle/inspect.hpp"
#include "vst3-host-core/bundle/probe.hpp"

namespace qz::vst3_host {
namespace {

const std::string kModule = std::string(QZ_TEST_MODULES) + "/broken-presets.so";
using Kind = ActivePreset::Kind;

// Sets an environment variable for one test; the module reads it when asked.
class ScopedEnv {
 public:
  // Keeps the name's pointer, not a copy, so the name must outlive this object; the tests pass
  // string literals. The destructor removes the variable and does not bring back a value it had
  // before.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// Opens the one class the module is expected to hold. The factory is inspected first, because the
// module reference is moved into the instance.
std::unique_ptr<PluginInstance> open_presets_plugin() {
  auto module = SharedModule::load(kModule);
  EXPECT_TRUE(module) << module.error().message();
  auto classes = registry::inspect_factory((*module)->factory(), "presets", (*module)->path(), std::nullopt);
  EXPECT_TRUE(classes && classes->size() == 1);
  auto instance = PluginInstance::open(std::move(*module), (*classes)[0], "Quen Zarvo", 48000.0, 256);
  EXPECT_TRUE(instance) << instance.error().message();
  return std::move(*instance);
}

// Index 1 is missing because that program's name can't be read. The categories cover the user
// test: "uSeR" counts as user whatever its case, "Username" does not because it is longer, and
// "Plain" has none.
const std::vector<PresetEntry> kFive = {
    {0, 7, "Warm", "Factory", false},
    {2, 7, "Mine", "uSeR", true},
    {3, 7, "Long", "Username", false},
    {4, 7, "Plain", "", false},
};

TEST(ActivePresetText, SignedDecimalInRange) {
  // An empty preset in a row stands for text that is refused. 8191 and 8192 sit on either side of
  // the limit, and "007" shows that leading zeros are read as decimal.
  const struct {
    std::string_view text;
    ActivePreset preset;
  } cases[] = {
      {"-1", {Kind::NoPreset, 0}},
      {"0", {Kind::Index, 0}},
      {"8191", {Kind::Index, 8191}},
      {"+7", {Kind::Index, 7}},
      {"8192", {}},
      {"-2", {}},
      {" 1", {}},
      {"1 ", {}},
      {"", {}},
      {"+", {}},
      {"-", {}},
      {"+-1", {}},
      {"2147483648", {}},
      {"0x10", {}},
      {"007", {Kind::Index, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(presets::parse_active_preset(c.text), c.preset) << c.text;
}

TEST(PresetList, ReadThroughTheComponentsUnitInterface) {
  auto instance = open_presets_plugin();
  ASSERT_NE(instance, nullptr);
  // The unreadable name of program 1 leaves a gap in the indexes.
  EXPECT_EQ(instance->presets(), kFive);
  EXPECT_EQ(instance->active_preset(), (ActivePreset{Kind::Index, 2}));
  {
    // Set after the instance was opened: the attribute is read again on each call, so the same
    // instance reports the new value.
    const ScopedEnv active("QZ_TEST_ACTIVE", "-1");
    EXPECT_EQ(instance->active_preset(), (ActivePreset{Kind::NoPreset, 0}));
  }
  {
    const ScopedEnv active("QZ_TEST_ACTIVE", "8192");
    EXPECT_EQ(instance->active_preset(), ActivePreset{});
  }
  // More programs than the child lists: an error there, all of them here.
  const ScopedEnv count("QZ_TEST_PROGRAMS", "8193");
  // Passing null for the controller sends the query to the component.
  auto limited = PluginInstance::list_presets(instance->component(), nullptr, kChildMaxPrograms);
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message(), "VST3 controller reported an unsupported program count of 8193");
  const auto all = instance->presets();
  // Of the 8193 programs reported, the one without a readable name is skipped, which leaves 8192.
  // The last one still has index 8192, as the indexes start at 0 and keep the gap.
  ASSERT_EQ(all.size(), 8192u);
  EXPECT_EQ(all.back(), (PresetEntry{8192, 7, "More", "", false}));
}

TEST(PresetList, ReplyPayloadLeavesAnEmptyCategoryOut) {
  EXPECT_EQ(presets::reply_payload(kFive),
            R"({"presets":[{"index":0,"listId":7,"name":"Warm","category":"Factory","isUser":false},)"
            R"({"index":2,"listId":7,"name":"Mine","category":"uSeR","isUser":true},)"
            R"({"index":3,"listId":7,"name":"Long","category":"Username","isUser":false},)"
            R"({"index":4,"listId":7,"name":"Plain","isUser":false}]})");
  // An empty list still writes the array, so the reply's shape does not change.
  EXPECT_EQ(presets::reply_payload({}), R"({"presets":[]})");
}

// The preset child as the program runs it, its reply read from the pipe.
std::string child_reply(const std::string& uid) {
  ChildCommand command;
  command.program = QZ_PROBE_CHILD;
  command.args = {std::string(kPresetsFlag), "presets", kModule, uid, "Quen Zarvo", "48000", "256"};
  auto reply = probe::run_child(ProbeSettings{QZ_PROBE_CHILD, kProbeTimeout}, command);
  EXPECT_TRUE(reply) << reply.error().message();
  // A failed run gives an empty string, so the caller's comparison fails as well and does not read
  // a missing reply.
  return reply ? *reply : std::string();
}

TEST(PresetChild, RepliesWithTheListOrTheError) {
  auto module = SharedModule::load(kModule);
  ASSERT_TRUE(module);
  const auto classes = registry::inspect_factory((*module)->factory(), "presets", (*module)->path(), std::nullopt);
  ASSERT_TRUE(classes);
  const std::string uid = (*classes)[0].uid;
  EXPECT_EQ(child_reply(uid), R"({"version":1,"result":{"Ok":)" + presets::reply_payload(kFive) + "}}");
  // The text parses as a UID, so the child gets as far as the class lookup and fails there. "xyz"
  // below is already refused when the UID is parsed.
  EXPECT_EQ(child_reply(std::string(32, 'a')),
            R"({"version":1,"result":{"Err":"VST3 class aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa was not found in module"}})");
  EXPECT_EQ(child_reply("xyz"), R"({"version":1,"result":{"Err":"invalid VST3 UID string: xyz"}})");
  {
    const ScopedEnv count("QZ_TEST_PROGRAMS", "8193");
    EXPECT_EQ(child_reply(uid),
              R"({"version":1,"result":{"Err":"VST3 controller reported an unsupported program count of 8193"}})");
  }
  // Exactly the child's limit, which is accepted because just a greater count is refused. Only the
  // start of the reply is compared, since the whole list is long.
  const ScopedEnv count("QZ_TEST_PROGRAMS", "8192");
  EXPECT_TRUE(child_reply(uid).starts_with(R"({"version":1,"result":{"Ok":{"presets":[{"index":0,)"));
}

}  // namespace
}  // namespace qz::vst3_host
