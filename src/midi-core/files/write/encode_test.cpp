/*
 * Checks the exporter in three ways: whole files compared with chunks spelled out by hand, event
 * lists taken straight from tempo_track, part_track and push_gap, and a forty-track file read back
 * by midicsv. The helpers encode and failure both run SmfExport::encode; the first expects
 * success, the second turns either outcome into a string. The expected bytes are built without the
 * codec, so a mistake in the writer cannot hide on both sides of a comparison.
 */
#include "midi-core/files/write/encode.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace qz::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed export is recorded as a test failure with its message and gives empty bytes, so the
// calling test runs on to its comparison.
Bytes encode(const SmfExport& header, const std::vector<SmfTrack>& tracks, const std::vector<SmfControl>& controls = {},
             const SmfTempoInfo& tempo = {}, const std::vector<SmfMeterChange>& meters = {}) {
  auto bytes = SmfExport::encode(header, tracks, controls, tempo, meters);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : message(bytes.error()));
  return bytes ? *bytes : Bytes{};
}

std::string failure(const SmfExport& header, const std::vector<SmfTrack>& tracks,
                    const std::vector<SmfControl>& controls = {}, const SmfTempoInfo& tempo = {},
                    const std::vector<SmfMeterChange>& meters = {}) {
  auto bytes = SmfExport::encode(header, tracks, controls, tempo, meters);
  return bytes ? std::string("ok") : message(bytes.error());
}

// Chunk length 6, format 1, then the track count and the division, high byte first. The count
// includes the tempo track, so an export of one part needs 2 here.
Bytes header_chunk(std::uint16_t tracks, std::uint16_t division) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          1,
          static_cast<std::uint8_t>(tracks >> 8),
          static_cast<std::uint8_t>(tracks),
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division)};
}

// Writes just the low 16 bits of the length, so a body must stay under 65536 bytes.
Bytes track_chunk(const Bytes& body) {
  Bytes out{
      'M', 'T', 'r', 'k', 0, 0, static_cast<std::uint8_t>(body.size() >> 8), static_cast<std::uint8_t>(body.size())};
  for (const std::uint8_t byte : body) out.push_back(byte);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kTempoName{0x00, 0xFF, 0x03, 0x05, 'T', 'e', 'm', 'p', 'o'};
const Bytes kTempo500000{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
const Bytes kEmptyName{0x00, 0xFF, 0x03, 0x00};

TEST(SmfExportBytes, OneEmptyTrack) {
  const Bytes bytes = encode({0, 500000, 96}, {SmfTrack{}});
  const Bytes expected =
      concat({header_chunk(2, 96), track_chunk(concat({kTempoName, kTempo500000, {0x00, 0xFF, 0x2F, 0x00}})),
              track_chunk(concat({kEmptyName, {0x00, 0xFF, 0x2F, 0x00}}))});
  EXPECT_EQ(bytes, expected);
}

TEST(SmfExportBytes, TempoChangesAndMeters) {
  SmfTempoInfo tempo{{{0, 500000}, {96, 250000}}, SmfTimeSignature{4, 4}};
  // The change at 150 stands before the one at 144, and 5/3 and 0/4 cannot be written. Only 3/4
  // and 6/8 remain, and the dropped 5/3 at 120 must not disturb the deltas: from 96 to 144 is 48,
  // or 0x30.
  const std::vector<SmfMeterChange> meters{{96, 3, 4}, {120, 5, 3}, {150, 0, 4}, {144, 6, 8}};
  SmfTrack part{"Bass", {{0, 48, 36, 100}}, 33, 1};
  // The header tempo of 1 must not show up in the bytes, because a tempo map is given. In the
  // part, the note ends at 48 and the track 144 ticks later, written as 81 10: 1 x 128 + 16.
  const Bytes bytes = encode({192, 1, 96}, {part}, {}, tempo, meters);
  const Bytes expected = concat({
      header_chunk(2, 96),
      track_chunk(concat({kTempoName,
                          kTempo500000,
                          {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},       // initial 4/4
                          {0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90},  // 250000 at 96
                          {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8},       // 3/4 at 96, after the tempo
                          {0x30, 0xFF, 0x58, 0x04, 6, 3, 24, 8},       // 6/8 at 144
                          {0x30, 0xFF, 0x2F, 0x00}})),                 // end at 192
      track_chunk(concat({{0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's'},
                          {0x00, 0xC1, 33},
                          {0x00, 0x91, 36, 100},
                          {0x30, 0x81, 36, 0},
                          {0x81, 0x10, 0xFF, 0x2F, 0x00}})),  // 144 ticks later
  });
  EXPECT_EQ(bytes, expected);
}

TEST(SmfExportBytes, GapsBeyondTheLargestDeltaTime) {
  const std::vector<SmfTrack> tracks{{"", {{0x10000000, 0x10000001, 60, 100}}, std::nullopt, 0}};
  const Bytes bytes = encode({0x10000001, 500000, 96}, tracks);
  // FF FF FF 7F is 0x0FFFFFFF as a variable-length number, seven bits to a byte, and FF 01 00 is
  // an empty text event. After it the tempo track has 0x10000001 - 0x0FFFFFFF = 2 ticks left to
  // its end, and the note on has 1.
  const Bytes filler{0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00};
  const Bytes expected = concat({
      header_chunk(2, 96),
      track_chunk(concat({kTempoName, kTempo500000, filler, {0x02, 0xFF, 0x2F, 0x00}})),
      track_chunk(concat({kEmptyName, filler, {0x01, 0x90, 60, 100}, {0x01, 0x80, 60, 0}, {0x00, 0xFF, 0x2F, 0x00}})),
  });
  EXPECT_EQ(bytes, expected);

  const auto deltas = [](Tick gap) {
    std::vector<codec::SmfEvent> events;
    SmfExport::push_gap(events, 5, 5 + gap, codec::SmfEvent::channel(0, 0x90, 1, 1));
    std::vector<std::uint32_t> out;
    for (const auto& e : events) out.push_back(e.delta);
    return out;
  };
  EXPECT_EQ(deltas(0x10000000), (std::vector<std::uint32_t>{0x0FFFFFFF, 1}));
  // Twice the largest delta needs one filler only, since the event carries the second half itself.
  EXPECT_EQ(deltas(0x1FFFFFFE), (std::vector<std::uint32_t>{0x0FFFFFFF, 0x0FFFFFFF}));
  EXPECT_EQ(deltas(0x0FFFFFFF), (std::vector<std::uint32_t>{0x0FFFFFFF}));
}

TEST(SmfExport, PartTrackOrdersOffsControlsThenOns) {
  // Tick 10 is the crowded one: notes 0 and 2 end there, both controls fall on it, and note 1
  // starts on the pitch that note 0 leaves. The note starting at 5 is last in the list, so the
  // result also depends on the sort by tick.
  const SmfTrack track{"x", {{0, 10, 60, 90}, {10, 20, 60, 80}, {5, 10, 64, 70}}, std::nullopt, 2};
  const std::vector<SmfControl> controls{{0, 10, 64, 127}, {0, 10, 7, 100}};
  const auto events = SmfExport::part_track({20, 500000, 96}, track, controls);
  std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>> got;
  // For meta events the status field holds the meta type, hence 0x03 for the name and 0x2F for the
  // end.
  for (const auto& e : events) got.emplace_back(e.delta, e.status, e.data1);
  EXPECT_EQ(got, (std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>>{
                     {0, 0x03, 0},   // name
                     {0, 0x92, 60},  // 0: on
                     {5, 0x92, 64},  // 5: on
                     {5, 0x82, 60},  // 10: offs in note order
                     {0, 0x82, 64},
                     {0, 0xB2, 64},  // controls in list order
                     {0, 0xB2, 7},
                     {0, 0x92, 60},  // then the next note on
                     {10, 0x82, 60},
                     {0, 0x2F, 0},  // end of track at the length
                 }));
}

TEST(SmfExport, ValidationAndTempoMapErrors) {
  // With a length of 100, tick 100 is the last one accepted and 101 the first one refused in the
  // cases below.
  const SmfExport ok{100, 500000, 96};
  const std::vector<SmfTrack> one{SmfTrack{}};
  const std::vector<SmfTrack> noted{{"", {{0, 100, 60, 100}}, std::nullopt, 0}};
  const std::string invalid_header = "invalid SMF export: tempo or PPQ outside SMF bounds";
  const std::string bounds = "SMF export exceeds its supported size bounds";
  const std::string bad_note = "invalid SMF export: invalid note pitch, velocity or tick interval";
  const std::string bad_channel = "invalid SMF export: channel or program outside MIDI bounds";
  const std::string bad_control = "invalid SMF export: invalid control track, tick, controller or value";
  const auto track_with = [](SmfNote note) { return std::vector<SmfTrack>{{"", {note}, std::nullopt, 0}}; };
  // Several limits are tried on both sides, such as 128 and 129 tracks or names of 1024 and 1025
  // bytes, so moving one by a single step fails a row. The map that goes from 10 to 5 breaks two
  // rules and fixes which of them is reported.
  const struct {
    const char* name;
    SmfExport header;
    std::vector<SmfTrack> tracks;
    std::vector<SmfControl> controls;
    SmfTempoInfo tempo;
    std::vector<SmfMeterChange> meters;
    std::string message;
  } cases[] = {
      {"ppq 0", {100, 500000, 0}, one, {}, {}, {}, invalid_header},
      {"ppq negative", {100, 500000, -5}, one, {}, {}, {}, invalid_header},
      {"tempo 0", {100, 0, 96}, one, {}, {}, {}, invalid_header},
      {"tempo 0x1000000", {100, 0x1000000, 96}, one, {}, {}, {}, invalid_header},
      {"no tracks", ok, {}, {}, {}, {}, bounds},
      {"129 tracks", ok, std::vector<SmfTrack>(129), {}, {}, {}, bounds},
      {"128 tracks", ok, std::vector<SmfTrack>(128), {}, {}, {}, "ok"},
      {"length 2^32", {Tick{1} << 32, 500000, 96}, one, {}, {}, {}, bounds},
      {"too many controls", ok, one, std::vector<SmfControl>(262145), {}, {}, bounds},
      {"long name", ok, {{std::string(1025, 'n'), {}, std::nullopt, 0}}, {}, {}, {}, bounds},
      {"1024-byte name", ok, {{std::string(1024, 'n'), {}, std::nullopt, 0}}, {}, {}, {}, "ok"},
      {"channel 16", ok, {{"", {}, std::nullopt, 16}}, {}, {}, {}, bad_channel},
      {"program 128", ok, {{"", {}, std::uint8_t{128}, 0}}, {}, {}, {}, bad_channel},
      {"note ending at length", ok, noted, {}, {}, {}, "ok"},
      {"note ending past length", ok, track_with({0, 101, 60, 100}), {}, {}, {}, bad_note},
      {"empty note", ok, track_with({5, 5, 60, 100}), {}, {}, {}, bad_note},
      {"velocity 0", ok, track_with({0, 1, 60, 0}), {}, {}, {}, bad_note},
      {"velocity 128", ok, track_with({0, 1, 60, 128}), {}, {}, {}, bad_note},
      {"pitch 128", ok, track_with({0, 1, 128, 1}), {}, {}, {}, bad_note},
      {"control track", ok, one, {{1, 0, 7, 0}}, {}, {}, bad_control},
      {"control tick", ok, one, {{0, 101, 7, 0}}, {}, {}, bad_control},
      {"control value", ok, one, {{0, 100, 7, 128}}, {}, {}, bad_control},
      {"tempo entry 0", ok, one, {}, {{{0, 0}}}, {}, "invalid SMF export: tempo outside 1..=0xffffff"},
      {"tempo past end",
       ok,
       one,
       {},
       {{{0, 1}, {101, 1}}},
       {},
       "invalid SMF export: a tempo change lies past the end of the file"},
      {"tempo order",
       ok,
       one,
       {},
       {{{0, 1}, {10, 2}, {10, 3}}},
       {},
       "invalid SMF export: a tempo map is not in tick order"},
      {"tempo opening",
       ok,
       one,
       {},
       {{{10, 1}, {20, 2}}},
       {},
       "invalid SMF export: a tempo map opens at the first tick"},
      {"tempo opening after order",
       ok,
       one,
       {},
       {{{10, 1}, {5, 2}}},
       {},
       "invalid SMF export: a tempo map is not in tick order"},
      {"meter at the end", ok, one, {}, {}, {{100, 3, 4}}, "ok"},
      {"meter past the end", ok, one, {}, {}, {{101, 3, 4}}, bounds},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.header, c.tracks, c.controls, c.tempo, c.meters), c.message) << c.name;
  }
  // Exactly 262144 notes over all tracks pass; one more does not.
  std::vector<SmfTrack> many(2);
  // 2 x 131072 is 262144, or 0x40000. Neither track passes the limit alone, so a count that
  // started afresh for each track would let the extra note through. Identical notes are accepted.
  many[0].notes.assign(131072, SmfNote{0, 1, 60, 100});
  many[1].notes.assign(131072, SmfNote{0, 1, 60, 100});
  EXPECT_TRUE(SmfExport::validate(ok, many, {}).has_value());
  many[1].notes.push_back(SmfNote{0, 1, 60, 100});
  EXPECT_EQ(SmfExport::validate(ok, many, {}).error().kind, SmfExportErrorKind::SizeBounds);
}

TEST(SmfExport, EveryTrackEndsAtTheLength) {
  const std::vector<SmfTrack> tracks{{"a", {{0, 10, 60, 100}}, std::nullopt, 0}, {"b", {}, std::nullopt, 9}};
  SmfTempoInfo tempo{{{0, 400000}}, std::nullopt};
  const SmfExport header{1000, 500000, 480};
  // Covers the tempo track, a part whose last note ends at 10, and a part without notes, where the
  // end event carries the whole 1000 ticks.
  for (const auto& events : {SmfExport::tempo_track(header, tempo, {}), SmfExport::part_track(header, tracks[0], {}),
                             SmfExport::part_track(header, tracks[1], {})}) {
    Tick at = 0;
    for (const auto& e : events) at += e.delta;
    EXPECT_EQ(at, 1000u);
    EXPECT_EQ(events.back().status, 0x2F);
  }
}

// Reads the file back with Debian's midicsv, an independent reader.
std::vector<std::string> midicsv_lines(const Bytes& bytes) {
  // The process id in the name keeps test processes that run at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("qz_smf_" + std::to_string(::getpid()) + "_" + std::to_string(bytes.size()) + ".mid");
  {
    // The inner block closes the stream, which flushes the file before midicsv opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> lines;
  // Error output is sent into the same pipe, so the check on the exit status can print the first
  // line of it.
  const std::string command = "/usr/bin/midicsv '" + path.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return lines;
  std::string line;
  int c = 0;
  while ((c = std::fgetc(pipe)) != EOF) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<char>(c));
    }
  }
  EXPECT_EQ(::pclose(pipe), 0) << (lines.empty() ? "" : lines.front());
  std::filesystem::remove(path);
  return lines;
}

TEST(SmfExport, ManyTracksReadBackInAnIndependentReader) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/midicsv")) << "midicsv is installed by scripts/install-deps";
  const std::size_t kTracks = 40;
  std::vector<SmfTrack> tracks(kTracks);
  // A multiset, because midicsv lists events in file order while the loop below goes note by note;
  // equal lines are still counted.
  std::multiset<std::string> expected;
  for (std::size_t t = 0; t < kTracks; ++t) {
    SmfTrack& track = tracks[t];
    track.name = "part " + std::to_string(t);
    track.channel = static_cast<std::uint8_t>(t % 16);
    for (std::size_t n = 0; n < 50; ++n) {
      // Starts lie 240 ticks apart and lengths run from 100 to 460, so some notes overlap the
      // next. The latest end is 48 x 240 + 39 + 460 = 12019, below the length of 12500 used for
      // the export.
      const Tick start = n * 240 + t;
      // Pitches stay in 30 to 89 and velocities in 1 to 127. Steps of 7 modulo 60 do not repeat
      // within 50 notes, so no track holds two notes of one pitch.
      const SmfNote note{start, start + 100 + (n % 7) * 60, static_cast<std::uint8_t>(30 + (n * 7 + t) % 60),
                         static_cast<std::uint8_t>(1 + (n * 13 + t) % 127)};
      track.notes.push_back(note);
      // midicsv counts tracks from 1 and the tempo track is the first, so part 0 appears as track
      // 2.
      const std::string prefix = std::to_string(t + 2) + ", ";
      const std::string tail = ", " + std::to_string(track.channel) + ", " + std::to_string(note.pitch) + ", ";
      expected.insert(prefix + std::to_string(note.start) + ", Note_on_c" + tail + std::to_string(note.velocity));
      expected.insert(prefix + std::to_string(note.end) + ", Note_off_c" + tail + "0");
    }
  }
  const SmfTempoInfo tempo{{{0, 500000}, {2400, 600000}, {9000, 428571}}, SmfTimeSignature{4, 4}};
  const std::vector<SmfMeterChange> meters{{3840, 7, 8}, {7200, 3, 4}};
  const Bytes bytes = encode({12500, 500000, 480}, tracks, {}, tempo, meters);
  // The bytes above came from the default Parallel mode; writing sequentially must give the same
  // file.
  EXPECT_EQ(bytes,
            *SmfExport::encode({12500, 500000, 480}, tracks, {}, tempo, meters, codec::SmfWriteMode::Sequential));

  std::multiset<std::string> notes;
  std::vector<std::string> tempo_lines;
  std::string header;
  for (const std::string& line : midicsv_lines(bytes)) {
    if (line.find("Note_o") != std::string::npos) notes.insert(line);
    if (line.find("Tempo,") != std::string::npos || line.find("Time_signature") != std::string::npos) {
      tempo_lines.push_back(line);
    }
    if (line.rfind("0, 0, Header", 0) == 0) header = line;
  }
  // 41 is the 40 parts and the tempo track; the 4000 below is 40 parts x 50 notes x 2 events.
  EXPECT_EQ(header, "0, 0, Header, 1, 41, 480");
  EXPECT_EQ(notes.size(), 4000u);
  EXPECT_EQ(notes, expected);
  // A vector, so the order counts: tempo and meter changes are given as two lists and must come
  // out merged by tick. A denominator of 8 shows as 3, its power of two.
  EXPECT_EQ(tempo_lines, (std::vector<std::string>{
                             "1, 0, Tempo, 500000",
                             "1, 0, Time_signature, 4, 2, 24, 8",
                             "1, 2400, Tempo, 600000",
                             "1, 3840, Time_signature, 7, 3, 24, 8",
                             "1, 7200, Time_signature, 3, 2, 24, 8",
                             "1, 9000, Tempo, 428571",
                         }));
}

}  // namespace
}  // namespace qz::midi
