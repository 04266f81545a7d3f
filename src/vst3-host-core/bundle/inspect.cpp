/*
 * Reads class records from a VST3 factory through its function tables and converts them to
 * FactoryClass values, and writes and reads the JSON form of such records. Describing a bundle
 * loads its module, keeps it loaded while the factory is queried, and returns copied strings.
 * Fixed character arrays pass through the two text converters, which also cope with a missing
 * terminator. The JSON writer and reader must agree on the same six members.
 */
#include "vst3-host-core/bundle/inspect.hpp"

#include <cstring>

#include "base/utf8.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/bundle/scanner.hpp"

namespace qz::vst3_host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// An interface object begins with a pointer to its function table, so the object's address is read
// as a pointer to a table pointer. The object must not be null.
template <class Table>
const Table& table_of(void* object) {
  return **static_cast<const Table**>(object);
}

// An optional interface of the factory; null when it is not offered.
void* query_optional(void* factory, const vst3::Uid& iid) {
  void* out = nullptr;
  const auto& unknown = table_of<vst3::FUnknownTable>(factory);
  // On success the factory hands out a reference that the caller has to give back through
  // release().
  if (unknown.queryInterface(factory, vst3::uid_bytes(iid), &out) != vst3::kResultOk) return nullptr;
  return out;
}

// Accepts null, so the result of query_optional can be passed on without a check.
void release(void* object) {
  if (object != nullptr) table_of<vst3::FUnknownTable>(object).release(object);
}

// N is deduced from the array, so the bound is the field's own size even when the text fills it
// without a terminator.
template <std::size_t N>
std::string char8(const char (&field)[N]) {
  return text_of_char8(field, N);
}
template <std::size_t N>
std::string char16(const char16_t (&field)[N]) {
  return text_of_char16(field, N);
}

}  // namespace

std::string text_of_char8(const char* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  std::string_view bytes(field, n);
  std::string out;
  out.reserve(n);
  while (!bytes.empty()) {
    if (const auto d = base::utf8::decode(bytes)) {
      out.append(bytes.substr(0, d->length));
      bytes.remove_prefix(d->length);
    } else {
      // One replacement for the longest start of a sequence that could
      // still have been valid (at least one byte).
      const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
      const unsigned char lead = byte(0);
      std::size_t need = 0;
      // Bounds for the second byte only. E0 and F0 raise the lower bound to shut out overlong
      // forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stay within
      // U+10FFFF. A lead byte outside C2 to F4 leaves need at 0.
      unsigned char low = 0x80, high = 0xBF;
      if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
      }
      // E2 82 followed by a letter skips 2 bytes and gives one replacement. ED A0 80 skips only
      // ED, because A0 is above 9F; A0 and 80 then fail on their own, so three replacements come
      // out.
      std::size_t skip = 1;
      for (std::size_t k = 1; k <= need && k < bytes.size(); ++k) {
        const unsigned char c = byte(k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) break;
        ++skip;
      }
      base::utf8::append(out, kReplacement);
      bytes.remove_prefix(skip);
    }
  }
  return out;
}

std::string text_of_char16(const char16_t* field, std::size_t size) {
  std::size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t unit = field[i];
    // i + 1 < n keeps a high surrogate at the end of the text from pairing with a unit beyond it.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && field[i + 1] >= 0xDC00 && field[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal.
      const char32_t scalar = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (field[i + 1] - 0xDC00u);
      base::utf8::append(out, scalar);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner uses up one unit, so the unit after it is still read
      // normally.
      base::utf8::append(out, kReplacement);
    } else {
      base::utf8::append(out, static_cast<char32_t>(unit));
    }
  }
  return out;
}

Result<std::vector<FactoryClass>, Vst3HostError> registry::inspect_factory(
    void* factory, const std::string& bundle_path, const std::string& module_path,
    const std::optional<std::string>& product_id) {
  using namespace vst3;
  const auto& table = table_of<IPluginFactoryTable>(factory);
  std::string factory_vendor;
  {
    PFactoryInfo info{};
    // A factory that fails here is still inspected; classes without a vendor of their own then
    // keep an empty one.
    if (table.getFactoryInfo(factory, &info) == kResultOk) factory_vendor = char8(info.vendor);
  }
  const int32 count = table.countClasses(factory);
  // The unsigned cast lets one comparison catch negative counts too: -1 becomes 4294967295.
  // Returning before the optional interfaces are queried leaves nothing to release.
  if (static_cast<uint32>(count) > kMaxFactoryClasses) {
    Vst3HostError e = Vst3HostError::plain(Vst3HostErrorKind::ClassCount);
    e.status = count;
    return std::unexpected(e);
  }
  // Both references are held across the loop and given back after it, so a return added in between
  // would have to release them as well.
  void* factory2 = query_optional(factory, iid::IPluginFactory2);
  void* factory3 = query_optional(factory, iid::IPluginFactory3);
  std::vector<FactoryClass> classes;
  for (int32 i = 0; i < count; ++i) {
    FactoryClass record;
    // Points into one of the three structures below, which live for one pass of the loop, so the
    // id is copied out before the pass ends.
    const char* cid = nullptr;
    std::string category;
    PClassInfoW info_w{};
    PClassInfo2 info2{};
    PClassInfo info{};
    // The choice is made for each index anew: a class whose Unicode record fails may still be
    // described by the second or the basic one.
    if (factory3 != nullptr &&
        table_of<IPluginFactory3Table>(factory3).getClassInfoUnicode(factory3, i, &info_w) == kResultOk) {
      cid = info_w.cid;
      category = char8(info_w.category);
      record.name = char16(info_w.name);
      record.vendor = char16(info_w.vendor);
      record.version = char16(info_w.version);
      record.sub_categories = char8(info_w.subCategories);
    } else if (factory2 != nullptr &&
               table_of<IPluginFactoryTable>(factory2).getClassInfo2(factory2, i, &info2) == kResultOk) {
      cid = info2.cid;
      category = char8(info2.category);
      record.name = char8(info2.name);
      record.vendor = char8(info2.vendor);
      record.version = char8(info2.version);
      record.sub_categories = char8(info2.subCategories);
    } else if (table.getClassInfo(factory, i, &info) == kResultOk) {
      cid = info.cid;
      category = char8(info.category);
      // The basic record has no vendor, version or subcategories; the vendor is filled in below
      // from the factory and the other two stay empty.
      record.name = char8(info.name);
    } else {
      // A class that no interface describes is left out, and the rest of the factory is still
      // listed.
      continue;
    }
    if (category != kVstAudioEffectClass) continue;
    if (record.vendor.empty()) record.vendor = factory_vendor;
    Uid id{};
    std::memcpy(id.data(), cid, 16);
    record.uid = descriptor::format_uid(id);
    record.category = std::move(category);
    record.bundle_path = bundle_path;
    record.module_path = module_path;
    record.velmor_product_id = product_id;
    classes.push_back(std::move(record));
  }
  release(factory3);
  release(factory2);
  return classes;
}

Result<std::vector<FactoryClass>, Vst3HostError> registry::describe_bundle(const std::string& bundle_path,
                                                                           const std::string& module_path) {
  const auto product = scanner::read_build_json(bundle_path);
  auto module = SharedModule::load(module_path);
  if (!module) return std::unexpected(module.error());
  // The module handle stays in scope during the call, since the factory's code lives in that
  // library. The recorded path is the one the loaded module reports.
  return inspect_factory((*module)->factory(), bundle_path, (*module)->path(), product);
}

void write_wire(std::string& out, const FactoryClassWire& record) {
  json::Writer w(json::Layout::compact);
  w.begin_object();
  w.member("uid", record.uid);
  w.member("name", record.name);
  w.member("vendor", record.vendor);
  w.member("version", record.version);
  w.member("sub_categories", record.sub_categories);
  // The key is written in either case, with null standing for no product id.
  w.key("velmor_product_id");
  if (record.velmor_product_id) {
    w.string(*record.velmor_product_id);
  } else {
    w.null();
  }
  w.end_object();
  auto text = std::move(w).finish();
  // The object is finished in its own writer and then appended whole, so out never receives part
  // of an object.
  if (text) out += *text;
}

namespace {
// The position in this list is the index that read_json switches on, and also the place of the
// value when a record comes as an array. Reordering it means changing both.
constexpr json::Field kWireFields[] = {
    {"uid"},     {"name"},           {"vendor"},
    {"version"}, {"sub_categories"}, {"velmor_product_id", json::Presence::optional_in_object}};
constexpr json::RecordSpec kWire{"FactoryClass", kWireFields};
}  // namespace

json::Status read_json(json::Reader& r, FactoryClassWire& record) {
  // Clears a reused record first; otherwise a product id left out of the text would keep its
  // earlier value.
  record = FactoryClassWire{};
  return json::read_record(r, kWire, [&](std::size_t field, json::Reader& v) -> json::Status {
    switch (field) {
      case 0: return v.read(record.uid);
      case 1: return v.read(record.name);
      case 2: return v.read(record.vendor);
      case 3: return v.read(record.version);
      case 4: return v.read(record.sub_categories);
      default: return v.read(record.velmor_product_id);
    }
  });
}

}  // namespace qz::vst3_host
