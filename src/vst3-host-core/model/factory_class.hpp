#pragma once
// Class ids in their text form and the record of one plug-in class.

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

// One plug-in class of a VST3 bundle.
struct FactoryClass {
  std::string uid;  // 32 lower-case hexadecimal digits
  std::string name;
  std::string vendor;
  std::string version;
  std::string category;
  std::string sub_categories;
  std::string bundle_path;
  std::string module_path;

  [[nodiscard]] static bool is_instrument(const FactoryClass& c);
  [[nodiscard]] static bool is_effect(const FactoryClass& c);

  friend bool operator==(const FactoryClass&, const FactoryClass&) = default;
};

namespace descriptor {
[[nodiscard]] Result<vst3::Uid, Vst3HostError> parse_uid(std::string_view text);
[[nodiscard]] std::string format_uid(const vst3::Uid& id);
}  // namespace descriptor

}  // namespace qz::vst3_host
