#pragma once
// The preset records' text forms: the maker's active-preset attribute and
// the preset child's reply payload.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vst3-host-core/runtime/plugin_instance.hpp"

namespace qz::vst3_host::presets {

// A signed 32-bit decimal (an optional sign, digits only): -1 is no preset,
// 0 to 8191 an index, anything else unknown.
[[nodiscard]] ActivePreset parse_active_preset(std::string_view text);
// The preset child's work: the class of the module opened at the rate and
// block, its presets listed (at most 8192 programs). Everything it made is
// released before it returns.
[[nodiscard]] Result<std::vector<PresetEntry>, Vst3HostError> child_presets(
    const std::string& bundle_path, const std::string& module_path, const std::string& uid_text,
    const std::string& host_name, double sample_rate, std::uint64_t max_block);
// {"presets":[...]}, each entry compact with its members in order.
[[nodiscard]] std::string reply_payload(const std::vector<PresetEntry>& list);

}  // namespace qz::vst3_host::presets
