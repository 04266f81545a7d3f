#pragma once
// A SoundFont 2 file as its chunk records: enough to read a General MIDI
// bank, keep a few of its presets with what they use, renumber them and write
// a new, smaller bank.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::packer {

struct Generator {
  std::uint16_t oper = 0;
  std::uint16_t amount = 0;
};

struct Modulator {
  std::uint16_t src = 0, dest = 0;
  std::int16_t amount = 0;
  std::uint16_t amount_src = 0, transform = 0;
};

struct Zone {
  std::vector<Generator> generators;
  std::vector<Modulator> modulators;
};

struct Preset {
  std::string name;
  std::uint16_t program = 0;
  std::uint16_t bank = 0;
  std::vector<Zone> zones;
};

struct Instrument {
  std::string name;
  std::vector<Zone> zones;
};

struct Sample {
  std::string name;
  std::uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
  std::uint32_t rate = 0;
  std::uint8_t original_pitch = 60;
  std::int8_t pitch_correction = 0;
  std::uint16_t link = 0;
  std::uint16_t type = 1;
};

struct SoundFont {
  std::vector<std::uint8_t> info;  // the INFO list's sub-chunks, as read
  std::vector<std::int16_t> samples;
  std::vector<Preset> presets;
  std::vector<Instrument> instruments;
  std::vector<Sample> sample_headers;
};

// Generator numbers used here.
inline constexpr std::uint16_t kGenInitialAttenuation = 48;
inline constexpr std::uint16_t kGenInstrument = 41;
inline constexpr std::uint16_t kGenKeyRange = 43;
inline constexpr std::uint16_t kGenFineTune = 52;
inline constexpr std::uint16_t kGenSampleId = 53;

// Throws std::runtime_error on a file that is not a readable SF2 bank.
SoundFont read_soundfont(std::span<const std::uint8_t> bytes);

// `info` is replaced by a minimal INFO list naming the bank when empty.
std::vector<std::uint8_t> write_soundfont(const SoundFont& font);

struct Selection {
  std::uint16_t source_bank, source_program;
  std::uint16_t bank, program;
  std::int16_t fine_tune_cents;  // added to every zone of the preset
  std::int16_t attenuation_cb;   // centibels, added likewise
};

// A bank holding only the selected presets, renumbered, with the
// instruments and samples they use; the sample data is packed anew.
SoundFont subset(const SoundFont& source, std::span<const Selection> selections, const std::string& bank_name);

}  // namespace qz::packer
