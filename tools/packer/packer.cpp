// Build-time packer of the built-in sound packs.
//
//   qz_packer packs <General MIDI .sf2> <output folder> <table include>
//     keeps the presets each pack plays, renumbered to the pack's program
//     numbers, and writes bass.vsf2, drums.vsf2 and guitar.vsf2 together with
//     the table of their expected lengths and digests.
//   qz_packer fixtures <output folder>
//     writes tiny banks and packs for tests, damaged ones among them, and
//     manifest.txt with each pack's expected values.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack.hpp"
#include "sf2.hpp"

namespace qz::packer {
namespace {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Written beside and renamed, so that an interrupted build leaves no half pack.
  const auto temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  std::filesystem::rename(temporary, path);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Takes of one sound: small detunings and level steps so that repeated notes
// on different programs do not sound identical.
struct Take {
  std::int16_t cents;
  std::int16_t centibels;
};
constexpr Take kTakes[] = {{0, 0}, {5, 8}, {-5, 4}, {3, 12}, {-3, 6}, {7, 10}, {-7, 2}, {2, 14}};

struct PackPlan {
  const char* file;
  const char* bank_name;
  std::vector<Selection> selections;
};

// Levels of the packs, as initial attenuation in centibels added to every
// preset zone (FluidSynth applies this generator at 0.4 of its nominal
// scale). The player multiplies each role by a fixed headroom gain (bass 6.5,
// drums 6.0, guitar 1.8) ahead of a soft limiter with its knee at 0.82; the
// General MIDI sounds are far louder than that gain assumes, so each pack is
// set down until its loudest note after the gain peaks near 0.5, leaving room
// for overlapping notes below the knee.
constexpr std::int16_t kBassAttenuationCb = 400;
constexpr std::int16_t kDrumsAttenuationCb = 470;
constexpr std::int16_t kGuitarAttenuationCb = 260;

std::vector<PackPlan> pack_plans() {
  // General MIDI sources in FluidR3_GM: bank 0 program 33 Fingered Bass
  // (the electric bass), 27 Clean Guitar (the electric guitar), 120 Guitar
  // Fret Noise; bank 128 program 0 Standard drum kit (acoustic drums).
  auto takes = [](std::uint16_t source_bank, std::uint16_t source_program, std::uint16_t bank, std::uint16_t first,
                  std::uint16_t count, std::size_t take_offset, std::int16_t attenuation_cb) {
    std::vector<Selection> out;
    for (std::uint16_t i = 0; i < count; ++i) {
      const Take t = kTakes[(take_offset + i) % std::size(kTakes)];
      out.push_back({source_bank, source_program, bank, static_cast<std::uint16_t>(first + i), t.cents,
                     static_cast<std::int16_t>(t.centibels + attenuation_cb)});
    }
    return out;
  };
  PackPlan bass{"bass.vsf2", "Quen Zarvo Bass", takes(0, 33, 0, 0, 3, 0, kBassAttenuationCb)};
  PackPlan drums{"drums.vsf2", "Quen Zarvo Drums", takes(128, 0, 128, 0, 4, 0, kDrumsAttenuationCb)};
  // Guitar: programs 0 to 2 are the takes of a played note, 3 to 6 the
  // lift sounds of a released string, 7 to 11 further takes of the note.
  PackPlan guitar{"guitar.vsf2", "Quen Zarvo Guitar", takes(0, 27, 0, 0, 3, 0, kGuitarAttenuationCb)};
  for (const auto& s : takes(0, 120, 0, 3, 4, 0, kGuitarAttenuationCb)) guitar.selections.push_back(s);
  for (const auto& s : takes(0, 27, 0, 7, 5, 3, kGuitarAttenuationCb)) guitar.selections.push_back(s);
  return {bass, drums, guitar};
}

struct Written {
  std::string name;
  std::size_t rebuilt_length;
  std::size_t packed_length;
  std::string packed_sha;
  std::string rebuilt_sha;
};

Written write_pack(const std::filesystem::path& path, const std::vector<std::uint8_t>& packed,
                   const std::vector<std::uint8_t>& intact_bank) {
  write_file(path, packed);
  return {path.filename().string(), intact_bank.size(), packed.size(), sha256_hex(packed), sha256_hex(intact_bank)};
}

int make_packs(const std::filesystem::path& source_path, const std::filesystem::path& out_dir,
               const std::filesystem::path& table_path) {
  const auto source_bytes = read_file(source_path);
  const SoundFont source = read_soundfont(source_bytes);
  std::string table =
      "// Generated by qz_packer from the General MIDI bank; do not edit.\n"
      "// One row per pack in SoundPack order: rebuilt length, packed length,\n"
      "// packed SHA-256, rebuilt SHA-256.\n";
  for (const PackPlan& plan : pack_plans()) {
    const auto bank = write_soundfont(subset(source, plan.selections, plan.bank_name));
    const auto packed = assemble(split(bank));
    if (packed.size() > 67108864 || bank.size() > 67108864) {
      throw std::runtime_error(std::string(plan.file) + " exceeds 64 MiB");
    }
    const Written w = write_pack(out_dir / plan.file, packed, bank);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "{" + string.
    table.append("{").append(std::to_string(w.rebuilt_length)).append("u, ");
    table.append(std::to_string(w.packed_length)).append("u, \"").append(w.packed_sha);
    table.append("\", \"").append(w.rebuilt_sha).append("\"},\n");
    std::cout << plan.file << ": " << plan.selections.size() << " presets, bank " << bank.size() << " bytes, packed "
              << packed.size() << " bytes\n";
  }
  write_text(table_path, table);
  return 0;
}

// A tiny bank: one looped sine instrument behind every listed preset.
struct TinyOptions {
  bool samples = true;
  bool compressed = false;
};

SoundFont tiny_bank(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& presets, TinyOptions options = {}) {
  SoundFont font;
  auto sub = [&](const char* id, std::vector<std::uint8_t> data) {
    font.info.insert(font.info.end(), id, id + 4);
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) font.info.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    font.info.insert(font.info.end(), data.begin(), data.end());
  };
  sub("ifil", {static_cast<std::uint8_t>(options.compressed ? 3 : 2), 0, 1, 0});
  sub("isng", {'E', 'M', 'U', '8', '0', '0', '0', 0});
  sub("INAM", {'T', 'i', 'n', 'y', 0, 0});
  Instrument sine{"Sine", {}};
  if (options.samples) {
    constexpr int kPeriod = 100, kPoints = 2000;
    for (int i = 0; i < kPoints; ++i) {
      font.samples.push_back(static_cast<std::int16_t>(
          std::lround(16000.0 * std::sin(2.0 * 3.141592653589793 * (i % kPeriod) / kPeriod))));
    }
    font.samples.insert(font.samples.end(), 46, 0);
    Sample s{"Sine", 0, kPoints, kPeriod, kPoints - kPeriod, 44100, 69, 0, 0, 1};
    if (options.compressed) s.type |= 0x10;
    font.sample_headers.push_back(s);
    sine.zones.push_back(Zone{{{54, 1}, {kGenSampleId, 0}}, {}});
  }
  font.instruments.push_back(sine);
  for (const auto& [bank, program] : presets) {
    font.presets.push_back(Preset{"Sine " + std::to_string(program), program, bank, {Zone{{{kGenInstrument, 0}}, {}}}});
  }
  return font;
}

int make_fixtures(const std::filesystem::path& out) {
  std::vector<Written> manifest;
  auto pack_of = [&](const char* name, const SoundFont& font) {
    const auto bank = write_soundfont(font);
    manifest.push_back(write_pack(out / name, assemble(split(bank)), bank));
    return bank;
  };

  const auto bass = pack_of("bass_ok.vsf2", tiny_bank({{0, 0}, {0, 1}, {0, 2}}));
  pack_of("drums_ok.vsf2", tiny_bank({{128, 0}, {128, 1}, {128, 2}, {128, 3}}));
  pack_of("drums_missing_3.vsf2", tiny_bank({{128, 0}, {128, 1}, {128, 2}}));
  {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> guitar;
    for (std::uint16_t p = 0; p < 12; ++p) guitar.emplace_back(0, p);
    pack_of("guitar_ok.vsf2", tiny_bank(guitar));
  }

  pack_of("no_presets.vsf2", tiny_bank({}));
  write_file(out / "tiny.sf2", bass);
  write_file(out / "no_presets.sf2", write_soundfont(tiny_bank({})));
  write_file(out / "no_samples.sf2", write_soundfont(tiny_bank({{0, 0}}, {.samples = false})));
  write_file(out / "compressed.sf2", write_soundfont(tiny_bank({{0, 0}}, {.compressed = true})));

  // Damaged packs, all made from the intact bass bank.
  const PackParts good = split(bass);
  const auto [offset, length] = locate_samples(bass);
  const auto samples = sample_points(bass, offset, length);
  const auto rest = without_samples(bass, offset, length);

  auto damaged = [&](const char* name, const std::vector<std::uint8_t>& packed) {
    manifest.push_back(write_pack(out / name, packed, bass));
  };
  auto with = [&](auto change, std::int64_t metadata_length = -1) {
    PackParts parts = good;
    change(parts);
    return assemble(parts, metadata_length);
  };
  const auto intact = assemble(good);
  damaged("short_23.vsf2", std::vector<std::uint8_t>(intact.begin(), intact.begin() + 23));
  {
    auto bytes = intact;
    bytes[7] = '2';
    damaged("bad_magic.vsf2", bytes);
  }
  damaged("sample_length_zero.vsf2", with([](PackParts& p) { p.sample_length = 0; }));
  damaged("sample_length_odd.vsf2", with([](PackParts& p) { p.sample_length -= 1; }));
  damaged("sample_past_end.vsf2",
          with([](PackParts& p) { p.sample_offset = p.soundfont_length - p.sample_length + 1; }));
  damaged("header_length_differs.vsf2", with([](PackParts& p) { p.soundfont_length += 2; }));
  damaged("metadata_past_end.vsf2", with([](PackParts&) {}, static_cast<std::int64_t>(intact.size()) - 24 + 1));
  damaged("metadata_long.vsf2", with([&](PackParts& p) {
            auto longer = rest;
            longer.push_back(0);
            p.metadata = deflate(longer);
          }));
  damaged("metadata_short.vsf2",
          with([&](PackParts& p) { p.metadata = deflate(std::span(rest).first(rest.size() - 1)); }));
  damaged("metadata_damaged.vsf2", with([](PackParts& p) { p.metadata = {0xff, 0xff, 0xff, 0xff}; }));
  damaged("metadata_truncated.vsf2", with([](PackParts& p) { p.metadata.resize(p.metadata.size() / 2); }));
  damaged("track_missing.vsf2", with([](PackParts& p) { p.track.clear(); }));
  damaged("track_stereo.vsf2", with([&](PackParts& p) {
            std::vector<std::int16_t> stereo;
            for (std::int16_t s : samples) stereo.push_back(s), stereo.push_back(s);
            p.track = flac(stereo, 2, 16);
          }));
  damaged("track_24bit.vsf2", with([&](PackParts& p) { p.track = flac(samples, 1, 24); }));
  damaged("track_long.vsf2", with([&](PackParts& p) {
            auto longer = samples;
            longer.push_back(0);
            p.track = flac(longer, 1, 16);
          }));
  damaged("track_short.vsf2",
          with([&](PackParts& p) { p.track = flac(std::span(samples).first(samples.size() - 1), 1, 16); }));
  damaged("samples_differ.vsf2", with([&](PackParts& p) {
            auto changed = samples;
            changed[10] = static_cast<std::int16_t>(changed[10] + 1);
            p.track = flac(changed, 1, 16);
          }));

  std::string text = "# file rebuilt_length packed_length packed_sha256 rebuilt_sha256\n";
  for (const Written& w : manifest) {
    text += w.name + " " + std::to_string(w.rebuilt_length) + " " + std::to_string(w.packed_length) + " " +
            w.packed_sha + " " + w.rebuilt_sha + "\n";
  }
  write_text(out / "manifest.txt", text);
  return 0;
}

}  // namespace
}  // namespace qz::packer

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "packs") return qz::packer::make_packs(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "fixtures") return qz::packer::make_fixtures(args[1]);
    std::cerr << "usage: qz_packer packs <gm.sf2> <out dir> <table.inc>\n"
                 "       qz_packer fixtures <out dir>\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "qz_packer: " << e.what() << "\n";
    return 1;
  }
}
