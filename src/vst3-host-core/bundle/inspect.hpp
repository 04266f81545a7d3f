#pragma once
// The plug-in classes a loaded module offers: its factory asked through the
// richest class information it supports, audio processor classes only. And
// the compact JSON form in which the probe child reports them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/json/reader.hpp"
#include "vst3-host-core/model/factory_class.hpp"
#include "vst3-host-core/model/host_error.hpp"

namespace qz::vst3_host {

// A factory may offer at most this many classes.
inline constexpr std::uint32_t kMaxFactoryClasses = 4096;

namespace registry {
// The audio module classes of a factory (an IPluginFactory), in its order.
[[nodiscard]] Result<std::vector<FactoryClass>, Vst3HostError> inspect_factory(
    void* factory, const std::string& bundle_path, const std::string& module_path,
    const std::optional<std::string>& product_id);
// Loads the module and inspects its factory; the module is released after.
[[nodiscard]] Result<std::vector<FactoryClass>, Vst3HostError> describe_bundle(const std::string& bundle_path,
                                                                               const std::string& module_path);
}  // namespace registry

// Text of fixed character arrays: up to the first zero or the whole array,
// invalid sequences replaced by U+FFFD.
[[nodiscard]] std::string text_of_char8(const char* field, std::size_t size);
[[nodiscard]] std::string text_of_char16(const char16_t* field, std::size_t size);

// The wire form: {"uid":..,"name":..,"vendor":..,"version":..,
// "sub_categories":..,"velmor_product_id":..|null}.
void write_wire(std::string& out, const FactoryClassWire& record);
[[nodiscard]] json::Status read_json(json::Reader& r, FactoryClassWire& record);

}  // namespace qz::vst3_host
