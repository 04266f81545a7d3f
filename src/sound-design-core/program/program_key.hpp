#pragma once
// The identity of an instrument program as a take stores it, and the check
// of a program's name that runs before any program is looked up or built.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace qz::sound_design {

// Tag byte first: 0 none, 1 local (a catalog id), 2 preset (the SHA-256
// digest of the preset file's bytes).
struct ProgramKey {
  enum class Tag : std::uint8_t { none = 0, local = 1, preset = 2 };

  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct Local {
    std::string id;
    friend bool operator==(const Local&, const Local&) = default;
  };
  struct Preset {
    std::array<std::uint8_t, 32> digest{};
    friend bool operator==(const Preset&, const Preset&) = default;
  };

  std::variant<None, Local, Preset> value;

  static ProgramKey none() { return ProgramKey{None{}}; }
  static ProgramKey local(std::string id) { return ProgramKey{Local{std::move(id)}}; }
  static ProgramKey preset(const std::array<std::uint8_t, 32>& digest) { return ProgramKey{Preset{digest}}; }

  Tag tag() const noexcept { return static_cast<Tag>(value.index()); }

  // Byte-equal ids, equal digests; keys of different tags never match.
  friend bool operator==(const ProgramKey&, const ProgramKey&) = default;
};

inline constexpr std::size_t kMaxProgramIdBytes = 128;

struct ProgramName {
  // None and preset keys are valid. A local id is valid when it is 1..=128
  // bytes of well-formed UTF-8 and none of its characters is a C0 control,
  // DEL or a C1 control (below U+0020, or U+007F..=U+009F).
  static bool is_valid(const ProgramKey& key) noexcept;
};

}  // namespace qz::sound_design
