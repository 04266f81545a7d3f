// The chord chart grid. The first byte picks the tempo (both sides of the
// accepted range), the rest is the chart. An accepted chart, written back
// as bars of its chords' symbols, parses into the same song; a refusal is
// one of the grid's texts or the song's for a chord.

#include <array>
#include <cstdint>
#include <string>

#include "fuzz/support.hpp"
#include "player-core/chart/grid.hpp"

namespace {

using namespace qz;

constexpr std::string_view kGridTexts[] = {
    "Too many measures",         "Enter one to four chords per bar",
    "Chord symbol is too long",  "Outside the supported tempo or chart length",
    "Enter a chord progression",
};
// A chord the song refuses; the song the grid builds is otherwise valid, so
// "invalid song model: " would be a fault of the grid.
constexpr std::string_view kChordPrefix = "invalid chord: ";

// The song of the largest chart (32 bars of four chords) with the vector
// that holds its chords grown by doubling.
constexpr std::size_t kCap = 64 * 1024;

bool is_grid_refusal(std::string_view text) {
  for (std::string_view known : kGridTexts) {
    if (text == known) return true;
  }
  return text.starts_with(kChordPrefix) && text.size() > kChordPrefix.size();
}

std::string chart_of(const sequencer::Song& song) {
  std::string text;
  std::uint64_t bar = 0;
  bool first = true;
  for (const auto& chord : song.chords) {
    const std::uint64_t at = chord.start_tick / player::chart::kBarTicks;
    if (!first) text += at == bar ? " " : " | ";
    bar = at;
    first = false;
    text += chord.symbol;
  }
  // Without a bar line every word is a bar of its own; a closing one keeps a
  // single bar of several chords together.
  text += " |";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const auto bpm = static_cast<std::uint16_t>(player::chart::kMinTempo - 10 + data[0]);
  const std::string_view chart = fuzz::as_text(data + 1, size - 1);
  Result<sequencer::Song, std::string> song = std::unexpected(std::string());
  {
    fuzz::AllocationCap cap(kCap + 2 * chart.size());
    song = player::chart::parse_chart(chart, bpm);
  }
  if (!song) {
    if (!is_grid_refusal(song.error())) fuzz::show("refusal", song.error());
    QZ_CHECK(is_grid_refusal(song.error()), "a chart refusal that is not the grid's");
    return 0;
  }
  fuzz::accepted();
  const std::string written = chart_of(*song);
  auto again = player::chart::parse_chart(written, bpm);
  if (!again) {
    fuzz::show("written", written);
    fuzz::show("refusal", again.error());
  }
  QZ_CHECK(again.has_value(), "an accepted chart written back is refused");
  QZ_CHECK(*again == *song, "an accepted chart written back parses to another song");
  QZ_FUZZ_SAME_TEXT(chart_of(*again), written, "a chart written a second time changed");
  return 0;
}
