// Presets through the plug-in's unit interface: the active program of the
// maker's attribute and the programs of the first program list.
#include <charconv>
#include <cstring>

#include "platform/json/writer.hpp"
#include "vst3-host-core/bundle/inspect.hpp"
#include "vst3-host-core/com/com_object.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"
#include "vst3-host-core/runtime/presets.hpp"

namespace qz::vst3_host {
namespace {

using namespace vst3;

const IUnitInfoTable& unit_table(void* u) { return com::table_of<IUnitInfoTable>(u); }

std::string text_of(const String128& field) { return text_of_char16(field, 128); }

// The lengths are compared first, so "Username" never matches "User". Then bytes are compared with
// A to Z folded, so "uSeR" does match; bytes outside those letters must be equal as they stand.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Releases the unit interface when the read is done.
struct UnitRef {
  // May be null, when neither the controller nor the component gave the interface; the destructor
  // then releases nothing.
  void* unit;
  ~UnitRef() {
    if (unit != nullptr) com::release_interface(unit);
  }
};

}  // namespace

// Turns the attribute's text into a preset by stripping a leading plus, which from_chars does not
// accept, and parsing the rest as one whole number. "+7" becomes "7" and gives index 7. Text that
// is refused gives a default ActivePreset.
ActivePreset presets::parse_active_preset(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars takes a minus sign itself; a "+-" or a lone sign is refused
  // below, since no digit follows.
  if (digits.empty() || (digits.front() == '-' && text.front() == '+')) return {};
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed. "2147483648" does not fit and sets the error, while "0x10" parses as 0
  // without an error and is refused because parsing stopped at the x.
  if (error != std::errc{} || end != digits.data() + digits.size()) return {};
  if (value == -1) return {ActivePreset::Kind::NoPreset, 0};
  // The upper bound is exclusive: 8191 is an index and 8192 falls through to the default result,
  // as -2 does.
  if (value >= 0 && static_cast<std::uint32_t>(value) < kMaxActivePreset) {
    return {ActivePreset::Kind::Index, static_cast<std::uint32_t>(value)};
  }
  return {};
}

// Asks the separate controller first and falls back to the component when there is none or it
// lacks the interface. The pointer found has to be released by the caller, which is why callers
// put it straight into a UnitRef.
void* PluginInstance::find_unit_info(void* component, void* separate_controller) {
  if (separate_controller != nullptr) {
    if (void* unit = com::query_interface(separate_controller, iid::IUnitInfo)) return unit;
  }
  return component != nullptr ? com::query_interface(component, iid::IUnitInfo) : nullptr;
}

// Reads the attribute from program 0 of the given list. A status other than kResultOk gives no
// value, which keeps a refused read apart from an empty text.
std::optional<std::string> PluginInstance::program_attribute(void* unit_info, std::int32_t list_id,
                                                             const char* attribute) {
  String128 value{};
  if (unit_table(unit_info).getProgramInfo(unit_info, list_id, 0, attribute, value) != kResultOk) return std::nullopt;
  return text_of(value);
}

// The index returned is the number in the attribute's text. It is not checked against the program
// list, so a caller must not assume that a listed preset carries it.
ActivePreset PluginInstance::read_active_preset(void* component, void* separate_controller) {
  const UnitRef unit{find_unit_info(component, separate_controller)};
  if (unit.unit == nullptr) return {};
  const auto text = program_attribute(unit.unit, 0, kActivePresetAttribute);
  if (!text) return {};
  return presets::parse_active_preset(*text);
}

// A missing interface, no program list or a refused list read gives an empty list, not an error.
// The one error made here is a program count above max_programs, and its status carries the
// reported count.
Result<std::vector<PresetEntry>, Vst3HostError> PluginInstance::list_presets(void* component, void* separate_controller,
                                                                             std::uint64_t max_programs) {
  std::vector<PresetEntry> list;
  const UnitRef unit{find_unit_info(component, separate_controller)};
  if (unit.unit == nullptr) return list;
  const IUnitInfoTable& table = unit_table(unit.unit);
  ProgramListInfo info{};
  if (table.getProgramListCount(unit.unit) < 1 || table.getProgramListInfo(unit.unit, 0, &info) != kResultOk) {
    return list;
  }
  // The sign is tested before the cast, because a negative count would turn into a huge unsigned
  // one and be reported as too many. A negative count passes on instead, and the loop below then
  // runs zero times.
  if (info.programCount > 0 && static_cast<std::uint64_t>(info.programCount) > max_programs) {
    Vst3HostError error = Vst3HostError::plain(Vst3HostErrorKind::ProgramCount);
    error.status = info.programCount;
    return std::unexpected(std::move(error));
  }
  for (std::int32_t index = 0; index < info.programCount; ++index) {
    String128 name{};
    // A program whose name can't be read is left out, but the others keep the plug-in's own index.
    // An entry's position in the list can therefore differ from its index, and lookups must go by
    // the index.
    if (table.getProgramName(unit.unit, info.id, index, name) != kResultOk) continue;
    PresetEntry entry;
    entry.index = static_cast<std::uint64_t>(index);
    entry.list_id = info.id;
    entry.name = text_of(name);
    String128 category{};
    // A refused category read does not drop the program; the entry goes into the list without one.
    if (table.getProgramInfo(unit.unit, info.id, index, kCategoryAttribute, category) == kResultOk) {
      entry.category = text_of(category);
      entry.is_user = equals_ignoring_ascii_case(entry.category, "User");
    }
    list.push_back(std::move(entry));
  }
  return list;
}

// Turns the program count error into an empty list, so a caller can't tell too many programs from
// none.
std::vector<PresetEntry> PluginInstance::presets_or_empty(void* component, void* separate_controller) {
  auto list = list_presets(component, separate_controller, kHostMaxPrograms);
  return list ? std::move(*list) : std::vector<PresetEntry>{};
}

// The controller is passed on just when it is a separate object; otherwise the component alone is
// asked for the unit interface.
ActivePreset PluginInstance::active_preset() const {
  return read_active_preset(component_, separate_ ? controller_ : nullptr);
}

std::vector<PresetEntry> PluginInstance::presets() const {
  return presets_or_empty(component_, separate_ ? controller_ : nullptr);
}

namespace {
void write_entry(json::Writer& w, const PresetEntry& entry) {
  w.begin_object();
  w.key("index");
  w.integer(entry.index);
  w.key("listId");
  w.integer(entry.list_id);
  w.key("name");
  w.string(entry.name);
  if (!entry.category.empty()) {
    w.key("category");
    w.string(entry.category);
  }
  w.key("isUser");
  w.boolean(entry.is_user);
  w.end_object();
}
}  // namespace

// The steps run from cheap to costly: the UID text is parsed before the module is loaded, and the
// class is looked up before an instance is opened. Each step returns its own error at once.
Result<std::vector<PresetEntry>, Vst3HostError> presets::child_presets(const std::string& bundle_path,
                                                                       const std::string& module_path,
                                                                       const std::string& uid_text,
                                                                       const std::string& host_name, double sample_rate,
                                                                       std::uint64_t max_block) {
  const auto uid = descriptor::parse_uid(uid_text);
  if (!uid) return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::InvalidUid, uid_text));
  auto module = SharedModule::load(module_path);
  if (!module) return std::unexpected(module.error());
  auto classes = registry::inspect_factory((*module)->factory(), bundle_path, (*module)->path(), std::nullopt);
  if (!classes) return std::unexpected(classes.error());
  auto found = registry::find_class(std::move(*classes), *uid);
  if (!found) return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::ClassNotFound, uid_text));
  // The module reference moves into the instance here, so the local one must not be used
  // afterwards. The factory had to be inspected before this point.
  auto instance = PluginInstance::open(std::move(*module), std::move(*found), host_name, sample_rate, max_block);
  if (!instance) return std::unexpected(instance.error());
  const PluginInstance& opened = **instance;
  // The entries are built while the local instance is still alive; it is destroyed when this
  // function returns.
  return PluginInstance::list_presets(
      opened.component(), opened.controller_is_separate() ? opened.controller() : nullptr, kChildMaxPrograms);
}

std::string presets::reply_payload(const std::vector<PresetEntry>& list) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.key("presets");
  w.begin_array();
  for (const PresetEntry& entry : list) write_entry(w, entry);
  w.end_array();
  w.end_object();
  auto done = std::move(w).finish();
  // If the writer can't finish, the reply is a valid payload with no presets, so a reader still
  // gets well-formed JSON.
  return done ? *done : std::string(R"({"presets":[]})");
}

}  // namespace qz::vst3_host
