#pragma once
// Class ids in their text form and the record of one plug-in class.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

struct FactoryClass;

// A class as the probe child reports it: no category and no paths, which
// the parent knows.
struct FactoryClassWire {
  std::string uid;
  std::string name;
  std::string vendor;
  std::string version;
  std::string sub_categories;
  std::optional<std::string> velmor_product_id;

  // The record with its category restored and the paths the child was
  // started with; an invalid uid is an error.
  [[nodiscard]] Result<FactoryClass, Vst3HostError> from_wire(const std::string& bundle_path,
                                                              const std::string& module_path) const;

  friend bool operator==(const FactoryClassWire&, const FactoryClassWire&) = default;
};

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
  std::optional<std::string> velmor_product_id;  // from the bundle's build.json

  [[nodiscard]] FactoryClassWire to_wire() const;
  [[nodiscard]] static bool is_instrument(const FactoryClass& c);
  [[nodiscard]] static bool is_effect(const FactoryClass& c);

  friend bool operator==(const FactoryClass&, const FactoryClass&) = default;
};

namespace descriptor {
[[nodiscard]] Result<vst3::Uid, Vst3HostError> parse_uid(std::string_view text);
[[nodiscard]] std::string format_uid(const vst3::Uid& id);
}  // namespace descriptor

}  // namespace qz::vst3_host
