#pragma once
// Finding VST3 bundles on disk and merging what their probes report. A
// bundle is a folder whose name ends in ".vst3" with its module at
// Contents/x86_64-linux/<stem>.so; a loose module file (".vst3" or ".so")
// directly in a root counts as well. Every scan walks the disk again, and
// links are never followed out of a folder being walked.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "vst3-host-core/bundle/probe.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

inline constexpr std::string_view kBuildInfoSchema = "velmor.vst3-bundle.v1";
// Folders below a root are opened down to this depth.
inline constexpr int kMaxScanDepth = 4;

struct ScanReport {
  std::vector<FactoryClass> classes;  // unique by uid, sorted by lower-cased name
  std::vector<std::string> messages;  // "<bundle path>: <error>", in probe order
};

namespace scanner {
// ~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3 (each when it exists) and
// "plugins" beside the program.
[[nodiscard]] std::vector<std::filesystem::path> search_folders();
[[nodiscard]] std::optional<std::filesystem::path> companion_bundle_path(const std::string& name);
void collect_bundles(const std::filesystem::path& root, int depth, std::vector<std::filesystem::path>& candidates);
[[nodiscard]] bool is_bundle_folder(const std::filesystem::path& path);
[[nodiscard]] bool is_module_extension(const std::filesystem::path& path);
[[nodiscard]] Result<std::string, Vst3HostError> module_path(const std::string& bundle);
[[nodiscard]] std::optional<std::string> read_build_json(const std::string& bundle);
[[nodiscard]] ScanReport scan_bundles(const std::vector<std::filesystem::path>& roots, const ProbeSettings& settings);
// The path of the running program, when the system tells it.
[[nodiscard]] std::optional<std::filesystem::path> program_path();
// Full lower-casing of a UTF-8 name, for the order of the class list.
[[nodiscard]] std::string lower_name(std::string_view name);
}  // namespace scanner

}  // namespace qz::vst3_host
