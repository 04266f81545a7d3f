/*
 * Decides whether a key is well formed before any lookup: none and preset keys pass, while a local
 * id must be non-empty, decodable text within a length limit counted in bytes.
 */
#include "sound-design-core/program/program_key.hpp"

#include <string_view>

#include "base/utf8.hpp"

namespace qz::sound_design {

bool ProgramName::is_valid(const ProgramKey& key) noexcept {
  const auto* local = std::get_if<ProgramKey::Local>(&key.value);
  if (local == nullptr) return true;
  std::string_view rest = local->id;
  if (rest.empty() || rest.size() > kMaxProgramIdBytes) return false;
  while (!rest.empty()) {
    // Bytes that do not decode cannot name a catalog program.
    const auto decoded = base::utf8::decode(rest);
    if (!decoded) return false;
    const char32_t c = decoded->scalar;
    // Refuses control characters, including DEL; a tab, 0x09, fails here.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    rest.remove_prefix(decoded->length);
  }
  return true;
}

}  // namespace qz::sound_design
