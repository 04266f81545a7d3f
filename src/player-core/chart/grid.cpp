/*
 * Builds a song from chart text in one pass from left to right. The text is bounded and trimmed,
 * then cut into bars at '|' or, when it has none, at white space. Each bar goes through one helper
 * that appends its chords and moves a running tick on. That tick ends as the length of the song
 * and its section, so both are set after the last bar. The first error ends the parse and no
 * partial song is returned.
 */
#include "player-core/chart/grid.hpp"

#include <array>
#include <vector>

#include "base/utf8.hpp"

namespace qz::player::chart {

namespace {

// Lengths in beats of the chords of a bar, by the number of chords in it.
constexpr std::array<std::array<std::uint64_t, 4>, 4> kBeatsByCount = {{
    {4, 0, 0, 0},
    {2, 2, 0, 0},
    {2, 1, 1, 0},
    {1, 1, 1, 1},
}};

// Words separated by Unicode white space. Bytes that do not decode belong
// to the word they sit in (the chord parser refuses them).
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const auto decoded = base::utf8::decode(text.substr(i));
    // A byte that does not decode counts as one byte of a word, so the scan still moves on.
    const std::size_t length = decoded ? decoded->length : 1;
    const bool space = decoded && base::utf8::is_white_space(decoded->scalar);
    if (space) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// The place the next chord goes, carried from bar to bar. `chords` points into the song being
// built, so that song must stay where it is during the parse.
struct ParseState {
  std::uint64_t tick = 0;
  std::vector<sequencer::SongChord>* chords = nullptr;
};

Result<void, std::string> parse_bar_chords(std::string_view bar, ParseState& state) {
  // Each accepted bar adds four beats, so the tick stands on a bar line here: 32 bars give 32 *
  // 3840 = 122880, and the 33rd is refused.
  if (state.tick >= kMaxBars * kBarTicks) return std::unexpected(std::string("Too many measures"));
  const auto chord_words = words(bar);
  if (chord_words.empty() || chord_words.size() > kMaxChordsPerBar) {
    return std::unexpected(std::string("Enter one to four chords per bar"));
  }
  // Three chords pick the row {2, 1, 1}: 1920, 960 and 960 ticks.
  const auto& lengths = kBeatsByCount[chord_words.size() - 1];
  for (std::size_t k = 0; k < chord_words.size(); ++k) {
    const std::string_view word = chord_words[k];
    if (word.size() > kMaxChordBytes) return std::unexpected(std::string("Chord symbol is too long"));
    sequencer::SongChord chord;
    chord.id = "chord-" + std::to_string(state.chords->size() + 1);
    if (auto set = chord.set_symbol_text(word); !set) return std::unexpected(message(set.error()));
    chord.start_tick = state.tick;
    chord.length_ticks = lengths[k] * kBeatTicks;
    state.tick += chord.length_ticks;
    state.chords->push_back(std::move(chord));
  }
  return {};
}

}  // namespace

Result<sequencer::Song, std::string> parse_chart(std::string_view text, std::uint16_t bpm) {
  if (bpm < kMinTempo || bpm > kMaxTempo || text.size() > kMaxChartBytes) {
    return std::unexpected(std::string("Outside the supported tempo or chart length"));
  }
  // Looked up before the outer bar lines go, so "C G |" is still one bar of two chords.
  const bool bar_lines = text.find('|') != std::string_view::npos;
  std::string_view body = base::utf8::trim(text);
  // One bar line at most goes from each end; a second one leaves an empty bar, which is refused.
  if (body.starts_with('|')) body.remove_prefix(1);
  if (body.ends_with('|')) body.remove_suffix(1);

  // One section of 4/4 over the bars the chart gives.
  sequencer::Song song;
  song.title = "Accompaniment";
  song.sections.push_back(sequencer::SongSection{"section-a", "A", 0, 0, 1.0f, 10});
  song.schema_version = 2;
  song.tempo_bpm = static_cast<float>(bpm);
  song.time_signature = sequencer::TimeSignature{4, 4};
  song.ticks_per_quarter = static_cast<std::uint16_t>(kBeatTicks);

  ParseState state{.tick = 0, .chords = &song.chords};
  if (bar_lines) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar_end = body.find('|', start);
      const std::string_view bar = body.substr(start, bar_end == std::string_view::npos ? body.npos : bar_end - start);
      if (auto parsed = parse_bar_chords(bar, state); !parsed) return std::unexpected(std::move(parsed.error()));
      if (bar_end == std::string_view::npos) break;
      start = bar_end + 1;
    }
  } else {
    // A word holds no white space, so the helper finds exactly one chord in it.
    for (std::string_view bar : words(body)) {
      if (auto parsed = parse_bar_chords(bar, state); !parsed) return std::unexpected(std::move(parsed.error()));
    }
  }
  // Only blank text without a bar line gets here; with one, the empty bar has already failed.
  if (state.tick == 0) return std::unexpected(std::string("Enter a chord progression"));

  song.length_ticks = state.tick;
  song.sections.front().end_tick = state.tick;
  if (auto valid = sequencer::Song::validate(song); !valid) return std::unexpected(message(valid.error()));
  return song;
}

}  // namespace qz::player::chart
