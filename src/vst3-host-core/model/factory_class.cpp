/*
 * Converts class ids between text and 16 bytes, and class records between their full and wire
 * forms. `from_wire` passes the id through `parse_uid` and `format_uid`, so records built there
 * hold it in one canonical spelling. The instrument and effect tests search the sub-category text
 * without regard to ASCII case.
 */
#include "vst3-host-core/model/factory_class.hpp"

#include "base/utf8.hpp"

namespace qz::vst3_host {

namespace {

// Returns -1 for anything but a hexadecimal digit, which lets `parse_uid` tell a bad character
// from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Result<vst3::Uid, Vst3HostError> descriptor::parse_uid(std::string_view text) {
  const std::string_view digits = base::utf8::trim(text);
  const auto invalid = [&] {
    return std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::InvalidUid, std::string(text)));
  };
  // The exact length is checked first, so the indexing below stays in range. Separators such as
  // hyphens are not accepted.
  if (digits.size() != 32) return invalid();
  vst3::Uid id{};
  for (std::size_t k = 0; k < 16; ++k) {
    const int high = hex_value(digits[2 * k]);
    const int low = hex_value(digits[2 * k + 1]);
    if (high < 0 || low < 0) return invalid();
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    id[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return id;
}

std::string descriptor::format_uid(const vst3::Uid& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : id) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

FactoryClassWire FactoryClass::to_wire() const {
  return FactoryClassWire{uid, name, vendor, version, sub_categories, velmor_product_id};
}

Result<FactoryClass, Vst3HostError> FactoryClassWire::from_wire(const std::string& bundle_path,
                                                                const std::string& module_path) const {
  const auto id = descriptor::parse_uid(uid);
  if (!id) return std::unexpected(id.error());
  FactoryClass record;
  // Rewritten from the parsed bytes, so surrounding blanks and upper-case digits do not survive
  // and equal ids compare equal as strings.
  record.uid = descriptor::format_uid(*id);
  record.name = name;
  record.vendor = vendor;
  record.version = version;
  record.category = vst3::kVstAudioEffectClass;
  record.sub_categories = sub_categories;
  record.bundle_path = bundle_path;
  record.module_path = module_path;
  record.velmor_product_id = velmor_product_id;
  return record;
}

bool FactoryClass::is_instrument(const FactoryClass& c) {
  return lower_ascii(c.sub_categories).find("instrument") != std::string::npos;
}

bool FactoryClass::is_effect(const FactoryClass& c) {
  const std::string lower = lower_ascii(c.sub_categories);
  // A class can be both: "Instrument|Fx" passes both tests. One that names neither, even with
  // empty text, counts as an effect.
  return lower.find("fx") != std::string::npos || lower.find("instrument") == std::string::npos;
}

}  // namespace qz::vst3_host
