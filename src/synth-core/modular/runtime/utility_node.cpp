/*
 * Builds a utility node from its kind and controls, and carries over the part of its record that
 * can differ between two nodes of the same kind. The arithmetic itself is inline in the header.
 */
#include "synth-core/modular/runtime/utility_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace qz::synth {

UtilityNode UtilityNode::make(const NodeKind& kind, std::span<const float> c) noexcept {
  UtilityNode node;
  switch (kind.code) {
    case NodeKindCode::performance: node.kind = UtilityKind::performance; break;
    case NodeKindCode::mixer: node.kind = UtilityKind::mixer; break;
    case NodeKindCode::vca:
      node.kind = UtilityKind::vca;
      QZ_CHECK(c.size() >= 3, "vca node controls");
      node.response = UtilityAmount::make(c[2]);
      break;
    case NodeKindCode::math:
      node.kind = UtilityKind::math;
      node.operation = kind.math_operation();
      break;
    case NodeKindCode::constant: node.kind = UtilityKind::constant; break;
    case NodeKindCode::output: node.kind = UtilityKind::output; break;
    default: QZ_CHECK(false, "construction bound an ordinary utility node");
  }
  return node;
}

void UtilityNode::copy_checkpoint(UtilityNode& twin, const UtilityNode& source) noexcept {
  QZ_CHECK(twin.kind == source.kind, "checkpoint utility kind");
  // Besides the kind, these are the only fields make sets; in the other kinds they keep their
  // defaults, so once the kinds match there is nothing to copy.
  if (source.kind == UtilityKind::vca) {
    twin.response = source.response;
  } else if (source.kind == UtilityKind::math) {
    twin.operation = source.operation;
  }
}

}  // namespace qz::synth
