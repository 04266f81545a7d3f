/*
 * Picks the one plug-in class the insert slot should load, from a path the user chose or from the
 * maker's companion bundles in a few known places. start_plugin_discovery checks the role and the
 * saved state on the calling thread; a detached thread then runs discover_plugin, which gathers
 * candidate paths, has the scanner report each bundle's classes and takes the first that passes
 * the identity and kind tests. The result lands in a mutex-guarded slot that the receiver owns and
 * the thread reaches only through a weak pointer.
 */
#include "vst3-host-core/discovery/discovery.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/thread/thread.hpp"
#include "vst3-host-core/bundle/scanner.hpp"

namespace qz::vst3_host {

namespace fs = std::filesystem;
using audio_output::InsertStatus;

namespace {

// Product ids and plug-in names of the maker's companion products, kinds
// 0 to 4 in order. Guitar, bass and keys are the sibling instruments whose
// preset folders the program sources read (sound-design-core's companion
// folders); no role asks for kinds 3 and 4.
constexpr CompanionProduct kCompanions[] = {
    {0, "velmor-guitar", {"Velmor Guitar", "VelmorGuitar"}},
    {1, "velmor-bass", {"Velmor Bass", "VelmorBass"}},
    {2, "velmor-keys", {"Velmor Keys", "VelmorKeys"}},
    {3, "selm-verb", {"Selm Verb", "SelmVerb"}},
    {4, "drun-comp", {"Drun Comp", "DrunComp"}},
};

// Folds only A to Z, whatever the locale; the bytes of other UTF-8 characters must match exactly.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool trimmed_equal(std::string_view text, std::string_view wanted) {
  return same_ignoring_ascii_case(base::utf8::trim(text), wanted);
}

// The error_code form reports an unreadable place as absent instead of throwing.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

bool CompanionProduct::owns(std::string_view vendor, std::string_view name) const {
  return trimmed_equal(vendor, kCompanionVendor) &&
         std::any_of(plugin_names.begin(), plugin_names.end(),
                     [&](std::string_view n) { return trimmed_equal(name, n); });
}

bool CompanionProduct::is_companion(const FactoryClass& c) const {
  return owns(c.vendor, c.name) && (!c.velmor_product_id || *c.velmor_product_id == product_id);
}

std::span<const CompanionProduct> CompanionProduct::table() { return kCompanions; }

const CompanionProduct* CompanionProduct::for_role(player::InstrumentRole role) {
  std::uint8_t kind = 0;
  switch (role) {
    case player::InstrumentRole::keys: kind = 2; break;
    case player::InstrumentRole::bass: kind = 1; break;
    case player::InstrumentRole::guitar: kind = 0; break;
    // Drums have no companion; start_plugin_discovery turns this null into Incompatible.
    case player::InstrumentRole::drums: return nullptr;
  }
  for (const auto& record : kCompanions) {
    if (record.kind == kind) return &record;
  }
  return nullptr;
}

bool PluginIdentity::matches(const FactoryClass& c) const {
  // The uid is compared byte for byte, so its letter case counts; only the vendor is compared
  // loosely.
  return c.uid == uid && same_ignoring_ascii_case(base::utf8::trim(c.vendor), base::utf8::trim(vendor));
}

std::optional<DiscoveryResult> DiscoveryReceiver::try_receive() {
  std::lock_guard guard(slot_->lock);
  // The exchange empties the slot, so the result is handed out once; later calls give nullopt,
  // just as calls before the thread has finished do.
  return std::exchange(slot_->value, std::nullopt);
}

DiscoveryResult hosting::discover_plugin(const CompanionProduct& record, const std::optional<fs::path>& path,
                                         const std::optional<PluginIdentity>& identity) {
  const auto program = scanner::program_path();
  if (!program) return std::unexpected(InsertStatus::Error);
  return discover_plugin(record, path, identity, ProbeSettings{program->string(), kProbeTimeout});
}

DiscoveryResult hosting::discover_plugin(const CompanionProduct& record, const std::optional<fs::path>& path,
                                         const std::optional<PluginIdentity>& identity, const ProbeSettings& settings) {
  std::vector<fs::path> candidates;
  const auto add = [&](const fs::path& candidate) {
    // A path that several places lead to is kept once, at its first position, so that no bundle is
    // probed twice.
    if (path_exists(candidate) && std::find(candidates.begin(), candidates.end(), candidate) == candidates.end()) {
      candidates.push_back(candidate);
    }
  };
  if (path) {
    // A chosen path goes in unchecked, so Missing comes only from the companion search; a chosen
    // path that yields no class ends as Incompatible.
    candidates.push_back(*path);
  } else {
    // Order is priority, since the first fitting class wins: the scanner's companion path goes
    // ahead of the search folders.
    for (const auto name : record.plugin_names) {
      if (const auto beside = scanner::companion_bundle_path(std::string(name))) add(*beside);
    }
    for (const auto& folder : scanner::search_folders()) {
      for (const auto name : record.plugin_names) {
        const std::string bundle = std::string(name) + ".vst3";
        for (const fs::path& place : {folder, folder / "Velmor Software", folder / "Velmor"}) add(place / bundle);
      }
    }
    if (candidates.empty()) return std::unexpected(InsertStatus::Missing);
  }
  // Kind 2, the keys, needs an instrument class; every other kind needs an effect.
  const bool instrument_kind = record.kind == 2;
  for (const auto& candidate : candidates) {
    const std::string ext = candidate.extension().string();
    // Tested before the scan, so a plain folder costs no child process.
    if (!same_ignoring_ascii_case(ext, ".vst3")) continue;
    // One bundle per scan, so a hit in an early candidate spares probing the later ones.
    auto report = scanner::scan_bundles({candidate}, settings);
    for (auto& c : report.classes) {
      if (identity && !identity->matches(c)) continue;
      const bool fits = instrument_kind ? FactoryClass::is_instrument(c) : FactoryClass::is_effect(c);
      // With a chosen path an instrument or effect of any maker passes, whatever the role; without
      // one the class must be this companion and of the right kind.
      if ((record.is_companion(c) && fits) ||
          (path && (FactoryClass::is_instrument(c) || FactoryClass::is_effect(c)))) {
        return std::move(c);
      }
    }
  }
  return std::unexpected(InsertStatus::Incompatible);
}

Result<DiscoveryReceiver, InsertStatus> hosting::start_plugin_discovery(
    player::InstrumentRole role, std::optional<fs::path> path, std::optional<player::InsertState> saved,
    std::shared_ptr<player::RepaintNotifier> repaint) {
  return start_plugin_discovery(role, std::move(path), std::move(saved), std::move(repaint), std::nullopt);
}

Result<DiscoveryReceiver, InsertStatus> hosting::start_plugin_discovery(
    player::InstrumentRole role, std::optional<fs::path> path, std::optional<player::InsertState> saved,
    std::shared_ptr<player::RepaintNotifier> repaint, std::optional<ProbeSettings> settings) {
  const CompanionProduct* record = CompanionProduct::for_role(role);
  if (record == nullptr) return std::unexpected(InsertStatus::Incompatible);
  std::optional<PluginIdentity> identity;
  if (saved) {
    // Without a path only the companion can be looked for, so a saved state naming another plug-in
    // fails here and starts no thread.
    if (!path && !record->owns(saved->vendor, saved->name)) return std::unexpected(InsertStatus::Missing);
    identity = PluginIdentity{saved->uid, saved->vendor};
  }
  auto slot = std::make_shared<DiscoveryReceiver::Slot>();
  std::weak_ptr<DiscoveryReceiver::Slot> sender = slot;
  auto thread = platform::spawn_named(
      kDiscoveryThreadName, [record, path = std::move(path), identity = std::move(identity), sender,
                             repaint = std::move(repaint), settings = std::move(settings)] {
        DiscoveryResult result =
            settings ? discover_plugin(*record, path, identity, *settings) : discover_plugin(*record, path, identity);
        if (auto live = sender.lock()) {
          {
            std::lock_guard guard(live->lock);
            live->value = std::move(result);
          }
          // Called after the value is stored and the lock released, so a woken interface finds the
          // result.
          if (repaint) repaint->notify();
        }
      });
  if (!thread) return std::unexpected(InsertStatus::Error);
  // Nothing joins the thread: the lambda owns copies of what it uses, and record points into the
  // static table.
  thread->detach();
  return DiscoveryReceiver(std::move(slot));
}

}  // namespace qz::vst3_host
