#include "fx-core/graph/compile/catalogue.hpp"

#include "fx-core/graph/runtime/kinds/kind.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace qz::fx::compile {
namespace {

// Every kind's catalogue in catalogue order (the order of the resolved
// values its processor receives) is the catalogue of its row in the kind
// table (graph/runtime/kinds). Every domain is closed; integer entries have
// whole bounds and defaults.
std::span<const ParameterDomain> table(EffectKindCode code) {
  if (runtime_kind(code) != RuntimeKind::studio) return descriptor(runtime_kind(code)).catalogue;
  const KindDescriptor* row = descriptor_for(code);
  if (row == nullptr) return {};  // a code outside the enumeration
  return row->catalogue;
}

}  // namespace

std::vector<ParameterDomain> catalogue_for(const EffectKind& kind) {
  const std::span<const ParameterDomain> entries = table(kind.code);
  std::vector<ParameterDomain> catalogue(entries.begin(), entries.end());
  if (runtime_kind(kind.code) != RuntimeKind::studio) {
    const KindDescriptor& row = descriptor(runtime_kind(kind.code));
    if (row.adapt_catalogue != nullptr) row.adapt_catalogue(kind, catalogue);
  }
  return catalogue;
}

}  // namespace qz::fx::compile
