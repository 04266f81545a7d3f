/*
 * Matches interface ids by value, checking null before memcmp reads.
 */
#include "platform/vst3/vst3.hpp"

#include <cstring>

namespace qz::vst3 {

bool same_uid(TUID id, const Uid& uid) noexcept {
  return id != nullptr && std::memcmp(id, uid.data(), uid.size()) == 0;
}

}  // namespace qz::vst3
