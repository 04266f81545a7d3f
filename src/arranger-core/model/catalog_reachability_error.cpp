/*
 * Renders a bass reachability error as one sentence by visiting its variant.
 */
#include "arranger-core/model/catalog_reachability_error.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

std::string message(const BassReachabilityError& error) {
  using E = BassReachabilityError;
  // There is one handler for each alternative and no catch-all, so a new alternative does not
  // compile until it gets its own text. std::visit needs the same return type from all handlers,
  // hence the explicit std::string around the bare literals.
  return std::visit(
      base::Overloaded{
          [](const E::MixedAttacks&) {
            return std::string(
                "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
                "policy is required");
          },
          [](const E::ReferenceChangesScore& e) {
            return "maximum-tempo bass reference changes the written score at input event " +
                   std::to_string(e.input_event);
          },
          [](const E::RealizationRemovesNote&) {
            return std::string("active-tempo realization would remove an already selected maximum-tempo note");
          },
          [](const E::CatalogContour& e) {
            // The one-byte interval is promoted to int by std::to_string and prints as digits:
            // from 3, to 4 and interval 7 give "3->4" and "proposed interval is 7".
            return "catalog bass contour " + std::to_string(e.from) + "->" + std::to_string(e.to) + " must retain " +
                   std::string(e.retained) + ", proposed interval is " + std::to_string(e.interval) +
                   "; exact-register retry: " + base::debug(e.retry);
          },
          [](const E::CatalogUnreachable& e) {
            return "catalog " + std::string(debug_name(e.kind)) + " bass (" + std::string(debug_name(e.mode)) +
                   ") is not reachable: " + message(e.error);
          },
      },
      error.value);
}

}  // namespace qz::arranger
