#pragma once
// The host's IMessage and its IAttributeList. Replaced message ids and
// binary blocks are retired rather than freed, so that a pointer handed to
// the plug-in stays readable for the life of its object.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

inline constexpr std::size_t kMaxAttributeStringUnits = 65535;
inline constexpr std::uint32_t kMaxAttributeBinaryBytes = 16777216;

struct HostAttributeList {
  const vst3::IAttributeListTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  std::map<std::string, std::int64_t> integers;
  std::map<std::string, double> floats;
  std::map<std::string, std::u16string> strings;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> binaries;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> retired_binaries;

  static HostAttributeList* create();
};

struct HostMessage {
  const vst3::IMessageTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  HostAttributeList* attributes = nullptr;
  std::shared_ptr<const std::string> id;
  std::vector<std::shared_ptr<const std::string>> retired_ids;

  static HostMessage* create();
  ~HostMessage();
};

namespace attributes {
// The key of an attribute id: none for null, empty or non-UTF-8 ids.
bool key_from_id(vst3::AttrID id, std::string& key);
}  // namespace attributes

}  // namespace qz::vst3_host
