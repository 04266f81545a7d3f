#pragma once
// The two host objects every hosted instance hands its plug-in: the host
// application (IHostApplication and IPlugInterfaceSupport on one object)
// and the component handler, which queues the plug-in's own edits and
// counts its restart requests.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "vst3-host-core/com/com_object.hpp"

namespace qz::vst3_host {

struct HostApplication {
  const vst3::IHostApplicationTable* table;
  const vst3::IPlugInterfaceSupportTable* table2;
  std::atomic<std::int64_t> count{1};
  std::string name;

  static HostApplication* allocate(std::string name);
  void* unknown() noexcept { return &table; }
};

inline constexpr std::size_t kMaxPendingEdits = 4096;

struct PendingEdit {
  double value = 0.0;
  vst3::ParamID id = 0;
  std::int32_t offset = 0;
};
static_assert(sizeof(PendingEdit) == 16);

struct ComponentHandler {
  const vst3::IComponentHandlerTable* table;
  std::atomic<std::int64_t> count{1};
  com::PoisonLock lock;
  std::vector<PendingEdit> edits;
  std::atomic<std::uint32_t> restart_flags{0};
  std::atomic<std::uint32_t> values_counter{0};
  std::atomic<std::uint32_t> reload_counter{0};
  std::atomic<std::uint32_t> mapping_counter{0};

  static ComponentHandler* create();
  vst3::IComponentHandler* handler() noexcept { return reinterpret_cast<vst3::IComponentHandler*>(&table); }
};

}  // namespace qz::vst3_host
