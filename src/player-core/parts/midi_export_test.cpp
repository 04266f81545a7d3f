/*
 * Writes scores to MIDI, has the external midicsv program turn the bytes back into text and
 * compares its lines with the expected records. Short scores go through Score::finish first, so
 * their timeline and note ends are in the state write_midi works from; one test takes whole scores
 * from worker::arrange_take instead. midicsv numbers tracks from 1 and channels from 0, and track
 * 1 holds the tempo, so the first note track is 2. The error test needs no midicsv and runs
 * outside the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "player-core/parts/score.hpp"
#include "player-core/session/worker/arrange.hpp"

namespace qz::player {
namespace {

ScoreEvent note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity, std::uint8_t lane) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = velocity;
  e.lane = lane;
  return e;
}

// The extra entries are for pedals and sound-off only, since finish adds the note entries itself.
Score finished(std::uint8_t role, float tempo, std::vector<ScoreEvent> events, std::vector<TimelineEntry> extra = {}) {
  Score s;
  s.role = role;
  s.loop_length = 7680;
  s.ticks_per_quarter = 960;
  s.tempo = tempo;
  s.events = std::move(events);
  s.timeline = std::move(extra);
  // The result is taken without a check, so the notes passed in must meet the limits of finish:
  // velocity 1 to 127, key up to 127, start below 7680.
  return *Score::finish(std::move(s));
}

// Debian's midicsv reads the file back; its lines without the header and
// end-of-file records.
std::vector<std::string> midicsv(const std::vector<std::uint8_t>& bytes) {
  // The process id keeps test runs side by side from sharing a file; within one run the name is
  // free again once the file is removed below.
  const auto path = std::filesystem::temp_directory_path() /
                    ("qz_score_" + std::to_string(::getpid()) + "_" + std::to_string(bytes.size()) + ".mid");
  {
    // The inner block closes the stream, which flushes the bytes before midicsv opens the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> lines;
  // Error output is merged in, so a complaint of midicsv shows up among the compared lines.
  FILE* pipe = ::popen(("/usr/bin/midicsv '" + path.string() + "' 2>&1").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return lines;
  std::string line;
  // The variable is an int because EOF must stay distinct from each byte value. A line is stored
  // at its newline, and the Header and End_of_file records are kept too.
  for (int c = 0; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<char>(c));
    }
  }
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove(path);
  return lines;
}

class ScoreMidi : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a missing program gives one clear
  // message.
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/midicsv")) << "midicsv is installed by scripts/install-deps";
  }
};

TEST_F(ScoreMidi, KeysAtEightyTwoBeatsPerMinute) {
  // The first note ends where the second starts, at 960, which pins the order at a shared tick:
  // the off comes before the on.
  const Score s = finished(kKeysRole, 82.0F, {note(0, 960, 60, 90, 0), note(960, 1920, 64, 70, 1)},
                           {{kPedalDown, 0, 0}, {kPedalUp, 0, 1900}, {kAllSoundOff, 0, 3840}});
  const auto bytes = s.write_midi("Keys");
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // The tempo is 60,000,000 / 82 = 731,707.3, rounded. Both tracks end at the loop length 7680,
  // though the last event is at 3840.
  EXPECT_EQ(midicsv(*bytes), (std::vector<std::string>{
                                 "0, 0, Header, 1, 2, 960",
                                 "1, 0, Start_track",
                                 "1, 0, Title_t, \"Tempo\"",
                                 "1, 0, Tempo, 731707",
                                 "1, 7680, End_track",
                                 "2, 0, Start_track",
                                 "2, 0, Title_t, \"Keys\"",
                                 "2, 0, Program_c, 7, 0",
                                 "2, 0, Control_c, 7, 64, 127",
                                 "2, 0, Note_on_c, 7, 60, 90",
                                 "2, 960, Note_off_c, 7, 60, 0",
                                 "2, 960, Note_on_c, 7, 64, 70",
                                 "2, 1900, Control_c, 7, 64, 0",
                                 "2, 1920, Note_off_c, 7, 64, 0",
                                 "2, 3840, Control_c, 7, 120, 0",
                                 "2, 7680, End_track",
                                 "0, 0, End_of_file",
                             }));
}

TEST_F(ScoreMidi, BassAndDrumsTracks) {
  const Score bass = finished(kBassRole, 120.0F, {note(0, 480, 40, 100, 0)});
  const auto bass_lines = midicsv(*bass.write_midi("Bass"));
  EXPECT_NE(std::find(bass_lines.begin(), bass_lines.end(), "2, 0, Program_c, 0, 33"), bass_lines.end());
  EXPECT_NE(std::find(bass_lines.begin(), bass_lines.end(), "1, 0, Tempo, 500000"), bass_lines.end());

  // No program change and no controls for a drum score without pedals.
  const Score drums = finished(kDrumsRole, 120.0F, {note(0, 100, 36, 100, 36), note(0, 100, 42, 80, 42)});
  const auto drum_lines = midicsv(*drums.write_midi("Drums"));
  for (const std::string& line : drum_lines) {
    EXPECT_EQ(line.find("Program_c"), std::string::npos) << line;
    EXPECT_EQ(line.find("Control_c"), std::string::npos) << line;
  }
  EXPECT_NE(std::find(drum_lines.begin(), drum_lines.end(), "2, 0, Note_on_c, 9, 42, 80"), drum_lines.end());
}

TEST_F(ScoreMidi, GuitarHasOneTrackPerString) {
  // The last argument is the string counted from 0: lane 4 becomes track 6 on channel 5, after the
  // tempo track and the tracks of lanes 0 to 3.
  const Score s =
      finished(kGuitarRole, 100.0F, {note(0, 960, 40, 80, 0), note(0, 960, 59, 81, 4), note(960, 1920, 45, 82, 1)});
  const auto lines = midicsv(*s.write_midi("Gtr"));
  std::vector<std::string> wanted;
  for (int n = 1; n <= 6; ++n) {
    const std::string track = std::to_string(n + 1);
    wanted.push_back(track + ", 0, Title_t, \"Gtr " + std::to_string(n) + "\"");
    wanted.push_back(track + ", 0, Program_c, " + std::to_string(n) + ", 27");
  }
  wanted.push_back("2, 0, Note_on_c, 1, 40, 80");
  wanted.push_back("3, 960, Note_on_c, 2, 45, 82");
  wanted.push_back("6, 0, Note_on_c, 5, 59, 81");
  for (const std::string& w : wanted) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
  // String 6 (track 7) is empty.
  for (const std::string& line : lines) {
    // A search with rfind from position 0 matches at the start only, so this picks the lines of
    // track 7.
    if (line.rfind("7, ", 0) == 0) {
      EXPECT_EQ(line.find("Note_"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lines.front(), "0, 0, Header, 1, 7, 960");
}

// A take prepared with the program's band composer exports note for note:
// midicsv reads back every event of the score on the role's channel, the
// take's tempo and the loop's length; there is no time signature, so the
// file reads as 4/4 like the chart.
TEST_F(ScoreMidi, PreparedOpeningTakeReadsBackNoteForNote) {
  for (const InstrumentRole role :
       {InstrumentRole::keys, InstrumentRole::bass, InstrumentRole::drums, InstrumentRole::guitar}) {
    ChartRequest request = ChartRequest::program();
    request.role = role;
    const auto score = worker::arrange_take(Settings::from_request(request), request, 0);
    ASSERT_TRUE(score.has_value()) << score.error();
    ASSERT_FALSE(score->events.empty());
    EXPECT_EQ(score->tempo, 82.0F);
    const auto bytes = score->write_midi("Quen Zarvo");
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    const std::vector<std::string> lines = midicsv(*bytes);

    // One tempo track plus six strings, or plus one.
    const std::size_t tracks = role == InstrumentRole::guitar ? 7 : 2;
    EXPECT_EQ(lines.front(),
              "0, 0, Header, 1, " + std::to_string(tracks) + ", " + std::to_string(score->ticks_per_quarter));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1, 0, Tempo, 731707"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1, " + std::to_string(score->loop_length) + ", End_track"),
              lines.end());
    for (const std::string& line : lines) EXPECT_EQ(line.find("Time_signature"), std::string::npos) << line;

    // Multisets ignore the order of lines but count repeats, so a note that is lost, doubled or
    // added makes them differ.
    std::multiset<std::string> wanted, read;
    for (const ScoreEvent& e : score->events) {
      // These defaults are the keys values; the guitar moves both channel and track with the
      // string.
      int channel = 7, track = 2;
      switch (role) {
        case InstrumentRole::keys: break;
        case InstrumentRole::bass: channel = 0; break;
        case InstrumentRole::drums: channel = 9; break;
        case InstrumentRole::guitar:
          channel = 1 + e.lane;
          track = 2 + e.lane;
          break;
      }
      const std::string head = std::to_string(track) + ", ";
      const std::string note = std::to_string(channel) + ", " + std::to_string(e.key) + ", ";
      wanted.insert(head + std::to_string(e.start) + ", Note_on_c, " + note + std::to_string(e.velocity));
      wanted.insert(head + std::to_string(e.end) + ", Note_off_c, " + note + "0");
    }
    for (const std::string& line : lines) {
      if (line.find("Note_on_c") != std::string::npos || line.find("Note_off_c") != std::string::npos)
        read.insert(line);
    }
    EXPECT_EQ(read, wanted) << static_cast<int>(role);
  }
}

TEST(ScoreMidiErrors, WriterLimitsComeBackAsText) {
  // The call to finish is left out, as the header alone makes the writer refuse.
  Score s;
  s.role = kKeysRole;
  s.loop_length = 960;
  s.ticks_per_quarter = 960;
  // The file format stores the tempo in three bytes, so 16,777,215 is the largest value.
  s.tempo = 2.0F;  // 30,000,000 us a quarter: above the writer's tempo limit
  const auto bytes = s.write_midi("Keys");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), "invalid SMF export: tempo or PPQ outside SMF bounds");
}

}  // namespace
}  // namespace qz::player
