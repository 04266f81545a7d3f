#pragma once
// One-byte codes of the bass part: the instrument kind, the plucking hand,
// the note role and the articulation stored in bass events.

#include <cstdint>
#include <string_view>

namespace qz::arranger {

enum class BassKind : std::uint8_t { Acoustic = 0, Finger = 1, Pick = 2, Synth = 3 };
enum class BassPluckMode : std::uint8_t { Fingerstyle = 0, AlternatePick = 1 };

enum class BassNoteRole : std::uint8_t {
  Root = 0,
  Fifth = 1,
  Octave = 2,
  Third = 3,
  PassingTone = 4,
  Approach = 5,
  GhostNote = 6,
  Sustain = 7,
};

enum class BassArticulation : std::uint8_t {
  Finger = 0,
  Pick = 1,
  PalmMute = 2,
  Slap = 3,
  Pop = 4,
  Ghost = 5,
  Legato = 6,
  Sustain = 7,
};

// Debug names (also the display names where messages print these codes).
constexpr std::string_view debug_name(BassKind kind) {
  switch (kind) {
    case BassKind::Acoustic: return "Acoustic";
    case BassKind::Finger: return "Finger";
    case BassKind::Pick: return "Pick";
    case BassKind::Synth: return "Synth";
  }
  return "?";
}

constexpr std::string_view debug_name(BassPluckMode mode) {
  switch (mode) {
    case BassPluckMode::Fingerstyle: return "Fingerstyle";
    case BassPluckMode::AlternatePick: return "AlternatePick";
  }
  return "?";
}

constexpr std::string_view debug_name(BassArticulation articulation) {
  switch (articulation) {
    case BassArticulation::Finger: return "Finger";
    case BassArticulation::Pick: return "Pick";
    case BassArticulation::PalmMute: return "PalmMute";
    case BassArticulation::Slap: return "Slap";
    case BassArticulation::Pop: return "Pop";
    case BassArticulation::Ghost: return "Ghost";
    case BassArticulation::Legato: return "Legato";
    case BassArticulation::Sustain: return "Sustain";
  }
  return "?";
}

}  // namespace qz::arranger
