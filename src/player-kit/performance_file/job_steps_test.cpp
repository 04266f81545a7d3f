// The file jobs' steps on the calling thread, with the dialog's answer
// injected; the hand-over to the job thread is tested in job_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/testing/allocation_counter.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "platform/digest/sha256.hpp"
#include "player-core/session/worker/arrange.hpp"
#include "player-kit/performance_file/file_test_support.hpp"
#include "player-kit/performance_file/float_wav.hpp"
#include "player-kit/performance_file/job.hpp"
#include "sound-design-core/library/session/session.hpp"

namespace qz::player_kit::performance_file {
namespace {

using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

const player::ChartRequest& request() { return player::ChartRequest::program(); }

// The opening chart's part, arranged once for all tests.
player::SharedScore opening_part() {
  // A local static is initialized once, on first use, and the pointer to const keeps the tests
  // from changing the part they share. The check inside is an EXPECT because ASSERT returns void
  // and cannot be used in a lambda that returns a value.
  static const player::SharedScore part = [] {
    auto score = player::worker::arrange_take(player::Settings::from_request(request()), request(), 0);
    EXPECT_TRUE(score.has_value());
    return std::make_shared<const player::Score>(std::move(*score));
  }();
  return part;
}

// Builds a job with no insert factory. With prepared false the score pointer stays null, which the
// exports answer with "No take" and the open job can do without.
JobInput input(ActionCode code, bool prepared = true) {
  JobInput in;
  in.action = PanelAction::plain(code);
  in.display_name = "Quen Zarvo";
  in.request = request();
  in.record.document = player::Document::create(request());
  if (prepared) in.prepared = opening_part();
  return in;
}

// Answers every dialog with one path (none: closed) and keeps what it was
// asked.
struct Answer {
  std::optional<std::filesystem::path> path;
  std::vector<dialogs::FileDialog> asked;
  // The callback captures this, so an Answer must stay where it was built. The seam is declared
  // last and is therefore destroyed first, while the path and the list it uses still exist.
  dialogs::ScopedDialogAnswer seam{[this](const dialogs::FileDialog& d) -> dialogs::DialogAnswer {
    asked.push_back(d);
    return path;
  }};
  explicit Answer(std::optional<std::filesystem::path> p) : path(std::move(p)) {}
};

TEST(FileJobSteps, EachKindAsksItsDialogAndAClosedDialogCancels) {
  struct Case {
    ActionCode code;
    dialogs::DialogKind kind;
    std::string type;
    std::string default_name;
  };
  // An open dialog gets no default name; the others get the display name with their file type.
  const Case cases[] = {
      {ActionCode::OpenFile, dialogs::DialogKind::pick_file, "zarvo", ""},
      {ActionCode::SaveFile, dialogs::DialogKind::save_file, "zarvo", "Quen Zarvo.zarvo"},
      {ActionCode::ExportWav, dialogs::DialogKind::save_file, "wav", "Quen Zarvo.wav"},
      {ActionCode::ExportMidi, dialogs::DialogKind::save_file, "mid", "Quen Zarvo.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.default_name);
    Answer closed(std::nullopt);
    auto result = run_job(input(c.code));
    // Closing the dialog is a result of its own kind, not an error, unlike the dialog failure in
    // the next test.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->kind, ResultKind::cancelled);
    EXPECT_EQ(result->opened, nullptr);
    ASSERT_EQ(closed.asked.size(), 1U);
    const dialogs::FileDialog& d = closed.asked[0];
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.title, "Quen Zarvo");
    EXPECT_EQ(d.filter.name, c.type);
    EXPECT_EQ(d.filter.extension, c.type);
    EXPECT_EQ(d.default_name, c.default_name);
  }
}

TEST(FileJobSteps, ADialogFailureFailsTheJob) {
  dialogs::ScopedDialogAnswer broken([](const dialogs::FileDialog&) -> dialogs::DialogAnswer {
    return std::unexpected(std::string(dialogs::kNoDialogProgram));
  });
  auto result = run_job(input(ActionCode::SaveFile));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), dialogs::kNoDialogProgram);
}

TEST(FileJobSteps, SaveThenOpenGivesTheDocumentAndItsInsertBack) {
  ScratchFolder dir;
  JobInput save = input(ActionCode::SaveFile);
  save.record.document.level = 0.5F;
  save.record.document.alternate = true;
  player::InsertState insert;
  insert.uid = "0123456789abcdef0123456789abcdef";
  insert.name = "Room";
  insert.vendor = "Maker";
  save.record.insert = insert;
  // Copied out before the input is moved into the job.
  const player::PerformanceFile expected_file{save.record.document, save.record.insert};
  {
    // The block ends this answer before the second one below is installed.
    Answer chosen(dir / "set.zarvo");
    auto saved = run_job(std::move(save));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->kind, ResultKind::written);
  }
  // The exact listing also shows that saving left no temporary file behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"set.zarvo"});
  EXPECT_EQ(read_text(dir / "set.zarvo"), *player::PerformanceFile::write(expected_file, request()));

  Answer chosen(dir / "set.zarvo");
  // This input carries a fresh document, so the level, the flag and the insert checked below can
  // only have come from the file.
  auto opened = run_job(input(ActionCode::OpenFile));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_EQ(opened->kind, ResultKind::opened);
  ASSERT_NE(opened->opened, nullptr);
  EXPECT_EQ(opened->opened->document.level, 0.5F);
  EXPECT_TRUE(opened->opened->document.alternate);
  EXPECT_EQ(opened->opened->insert, std::optional<player::InsertState>(insert));
}

TEST(FileJobSteps, ANameWithoutExtensionGetsItAndNeverReplaces) {
  ScratchFolder dir;
  {
    Answer chosen(dir / "take");
    auto saved = run_job(input(ActionCode::SaveFile));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(saved->kind, ResultKind::written);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"take.zarvo"});
  }
  // The file now holds other content, so a replacement would show. The user chose "take", not
  // "take.zarvo", and has therefore not confirmed replacing that file.
  write_text(dir / "take.zarvo", "mine");
  Answer again(dir / "take");
  auto refused = run_job(input(ActionCode::SaveFile));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), std::make_error_code(std::errc::file_exists).message());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"take.zarvo"});
  EXPECT_EQ(read_text(dir / "take.zarvo"), "mine");
}

TEST(FileJobSteps, SaveTargets) {
  struct Case {
    std::string chosen;
    std::string target;
    bool replace;
  };
  // Only the last path component counts, so the dot in "/music.d" is no extension. A name like
  // ".hidden" is treated as if it had one and stays as it is, while ".." gets the type appended
  // and becomes "...zarvo".
  const Case cases[] = {
      {"/music/take", "/music/take.zarvo", false},    {"/music/take.zarvo", "/music/take.zarvo", true},
      {"/music/take.json", "/music/take.json", true}, {"/music.d/take", "/music.d/take.zarvo", false},
      {"/music/.hidden", "/music/.hidden", true},     {"/music/..", "/music/...zarvo", false},
  };
  for (const Case& c : cases) {
    const SaveTarget t = save_target(c.chosen, "zarvo");
    EXPECT_EQ(t.path, c.target) << c.chosen;
    EXPECT_EQ(t.replace, c.replace) << c.chosen;
  }
}

TEST(FileJobSteps, AChosenNameWithItsExtensionReplacesButNeverAFolderOrAReadOnlyFile) {
  ScratchFolder dir;
  write_text(dir / "old.mid", "old");
  {
    Answer chosen(dir / "old.mid");
    auto written = run_job(input(ActionCode::ExportMidi));
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->kind, ResultKind::written);
    EXPECT_EQ(read_text(dir / "old.mid").substr(0, 4), "MThd");
  }
  std::filesystem::create_directory(dir / "folder.mid");
  // A file inside makes the folder non-empty, so the check below also shows that its content
  // survives.
  write_text(dir / "folder.mid" / "inside", "kept");
  write_text(dir / "locked.mid", "locked");
  // On POSIX a rename may replace a read-only file, as it needs write permission on the folder
  // only. The case therefore pins a refusal that the file mode alone would not give to a rename.
  std::filesystem::permissions(dir / "locked.mid", std::filesystem::perms::owner_read);
  // The listing taken here is compared after both refusals, so a leftover file of either attempt
  // would be noticed.
  const auto before = dir.names();
  struct Case {
    std::string name;
    std::errc error;
  };
  for (const Case& c :
       {Case{"folder.mid", std::errc::is_a_directory}, Case{"locked.mid", std::errc::permission_denied}}) {
    Answer chosen(dir / c.name);
    auto refused = run_job(input(ActionCode::ExportMidi));
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_EQ(refused.error(), std::make_error_code(c.error).message());
  }
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(read_text(dir / "folder.mid" / "inside"), "kept");
  EXPECT_EQ(read_text(dir / "locked.mid"), "locked");
}

TEST(FileJobSteps, FailedWritesLeaveNoFileAndKeepAnExistingTarget) {
  struct Case {
    std::string what;
    ActionCode code;
    bool prepared;
    bool bad_document;
    std::string failure;
  };
  // An empty failure text means that only the refusal itself is checked, not its wording.
  const Case cases[] = {
      {"MIDI before a part", ActionCode::ExportMidi, false, false, "No take"},
      {"WAV before a part", ActionCode::ExportWav, false, false, "No take"},
      {"WAV at a gain the document cannot hold", ActionCode::ExportWav, true, true, "Invalid output gain"},
      {"save of a document the writer refuses", ActionCode::SaveFile, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each failure runs without and with a target in place: the first run must leave the folder
    // empty, the second must keep the old bytes.
    for (bool existing : {false, true}) {
      ScratchFolder dir;
      const auto target = dir / ("take." + std::string(*file_type(c.code)));
      if (existing) write_text(target, "before");
      JobInput in = input(c.code, c.prepared);
      // 1.5 is outside what both the export and the file writer accept, so the job fails after the
      // dialog has been answered.
      if (c.bad_document) in.record.document.level = 1.5F;
      Answer chosen(target);
      auto result = run_job(std::move(in));
      ASSERT_FALSE(result.has_value());
      if (!c.failure.empty()) {
        EXPECT_EQ(result.error(), c.failure);
      }
      EXPECT_EQ(dir.names(), existing ? std::vector<std::string>{target.filename()} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(read_text(target), "before");
      }
    }
  }
}

TEST(FileJobSteps, OpenRefusals) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "folder.zarvo");
  // Opening a pipe for reading blocks until a writer comes, and none does here, so a job that
  // opened it the ordinary way would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.zarvo").c_str(), 0600), 0);
  // One byte over the limit is the smallest file that must be refused for its size.
  write_text(dir / "over.zarvo", std::string(player::kMaxPerformanceFileBytes + 1, ' '));
  write_text(dir / "broken.zarvo", "{\"version\":");
  struct Case {
    std::string name;
    std::string failure;
  };
  const Case cases[] = {
      {"folder.zarvo", "Invalid performance file"},
      {"pipe.zarvo", "Invalid performance file"},
      {"missing.zarvo", std::make_error_code(std::errc::no_such_file_or_directory).message()},
      {"over.zarvo", "File too large"},
  };
  for (const Case& c : cases) {
    Answer chosen(dir / c.name);
    auto result = run_job(input(ActionCode::OpenFile));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.failure) << c.name;
  }
  // The reader's own refusals pass through.
  Answer chosen(dir / "broken.zarvo");
  // The expected text comes from the reader itself on the same bytes, so the test does not depend
  // on its wording.
  auto broken = run_job(input(ActionCode::OpenFile));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), player::PerformanceFile::read("{\"version\":", request()).error());
}

TEST(FileJobSteps, AFileAtTheReadersLimitReachesTheReader) {
  // The largest file read whole: its refusal is the reader's, not the size.
  ScratchFolder dir;
  // Exactly the limit, one byte less than the refused file in the test above.
  std::string bytes(player::kMaxPerformanceFileBytes, ' ');
  bytes[0] = 'x';  // refused at its first byte, so the reader does not scan it all
  write_text(dir / "full.zarvo", bytes);
  Answer chosen(dir / "full.zarvo");
  auto result = run_job(input(ActionCode::OpenFile));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), player::PerformanceFile::read(bytes, request()).error());
  EXPECT_NE(result.error(), "File too large");
}

TEST(FileJobSteps, OpeningASmallFileTakesRoomForItsBytesOnly) {
  ScratchFolder dir;
  const std::string bytes =
      *player::PerformanceFile::write({player::Document::create(request()), std::nullopt}, request());
  write_text(dir / "small.zarvo", bytes);
  Answer chosen(dir / "small.zarvo");
  std::size_t largest = 0;
  {
    base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
    // The input is built inside the measured scope. Passing false keeps it from arranging the
    // opening part there, which may happen on first use and would be counted with the job.
    auto result = run_job(input(ActionCode::OpenFile, false));
    largest = scope.largest();
    ASSERT_TRUE(result.has_value()) << result.error();
  }
  // A buffer of the full limit taken up front would be eight times this bound, even though the
  // file is small.
  EXPECT_LT(largest, player::kMaxPerformanceFileBytes / 8);
}

// Debian's midicsv reads the export back.
std::vector<std::string> midicsv(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // The single quotes keep the space in "Quen Zarvo.mid" inside one argument. Error output joins
  // the lines, so a complaint from the program becomes visible in them.
  FILE* pipe = ::popen(("/usr/bin/midicsv '" + path.string() + "' 2>&1").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  // EXPECT does not leave the function, so the null pipe needs its own return.
  if (pipe == nullptr) return lines;
  std::string line;
  // ch is an int so that EOF stays distinct from the byte 0xFF. Only a newline completes a line,
  // and carriage returns are dropped so that comparisons see the bare text.
  for (int ch = 0; (ch = std::fgetc(pipe)) != EOF;) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (ch != '\r') {
      line.push_back(static_cast<char>(ch));
    }
  }
  EXPECT_EQ(::pclose(pipe), 0);
  return lines;
}

TEST(FileJobSteps, ExportMidiWritesThePreparedPartNamedAfterTheProgram) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/midicsv")) << "midicsv is installed by scripts/install-deps";
  ScratchFolder dir;
  Answer chosen(dir / "Quen Zarvo");
  auto result = run_job(input(ActionCode::ExportMidi));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->kind, ResultKind::written);
  const auto path = dir / "Quen Zarvo.mid";
  EXPECT_EQ(read_text(path), [] {
    auto bytes = opening_part()->write_midi("Quen Zarvo");
    return std::string(bytes->begin(), bytes->end());
  }());
  const auto lines = midicsv(path);
  ASSERT_FALSE(lines.empty());
  // The fields are format 1, two tracks and the ticks per quarter note.
  EXPECT_EQ(lines.front(), "0, 0, Header, 1, 2, " + std::to_string(opening_part()->ticks_per_quarter));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "2, 0, Title_t, \"Quen Zarvo\""), lines.end());
  // midicsv also prints a note-on of velocity 0, which ends a note, as Note_on_c. The count can
  // thus exceed the number of events, hence the lower bound.
  const auto notes = std::count_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("Note_on_c") != std::string::npos; });
  EXPECT_GE(static_cast<std::size_t>(notes), opening_part()->events.size());
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

TEST(FileJobSteps, ExportWavIsFortyEightKilohertzStereoFloatAtTheDocumentsLevel) {
  ScratchFolder dir;
  struct Case {
    float level;
    bool silent;
  };
  // The level 0 run shows that the document's level reaches the samples: the same part then has a
  // peak of exactly 0.
  for (const Case c : {Case{player::kDefaultLevel, false}, Case{0.0F, true}}) {
    SCOPED_TRACE(c.level);
    const auto path = dir / (c.silent ? "silent.wav" : "take.wav");
    JobInput in = input(ActionCode::ExportWav);
    in.prepared = testing::short_keys_part();  // the opening chart's render is tested with the render
    in.record.document.level = c.level;
    Answer chosen(path);
    auto result = run_job(std::move(in));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->kind, ResultKind::written);
    const std::string b = read_text(path);
    // 24000 frames at 48000 a second are half a second, and the file takes 58 + 192000 = 192058
    // bytes.
    ASSERT_EQ(b.size(), kFloatWavHeaderBytes + 24000 * 8);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    // The 16-bit fields are read as 32 bits and masked: the 4 bytes at 20 hold the format 3 and
    // the channel count 2, so the word is 0x00020003 and its low half is 3.
    EXPECT_EQ(u32_at(b, 20) & 0xFFFFU, 3U);
    EXPECT_EQ(u32_at(b, 22) & 0xFFFFU, 2U);
    EXPECT_EQ(u32_at(b, 24), 48000U);
    EXPECT_EQ(u32_at(b, 34) & 0xFFFFU, 32U);
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(u32_at(b, 54), b.size() - kFloatWavHeaderBytes);
    float peak = 0.0F;
    // A step of 4 bytes visits the left and right samples alike.
    for (std::size_t at = kFloatWavHeaderBytes; at < b.size(); at += 4) {
      peak = std::max(peak, std::fabs(std::bit_cast<float>(u32_at(b, at))));
    }
    if (c.silent) {
      EXPECT_EQ(peak, 0.0F);
    } else {
      EXPECT_GT(peak, 0.01F);
    }
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"silent.wav", "take.wav"}));
}

// A take's program is heard in its WAV export: the opening chart with one
// catalog program, then a short part with three programs and the piano,
// each finite, heard and unlike the others, the same program twice the
// same bytes. (The short part keeps the sanitizer build's run short.)
TEST(FileJobSteps, ExportWavPlaysTheTakesProgram) {
  ScratchFolder dir;
  const auto export_with = [&](const char* program, const char* name, bool opening) {
    JobInput in = input(ActionCode::ExportWav);
    if (!opening) in.prepared = testing::short_keys_part();
    in.record.document.takes[0].change([&](auto& s) {
      // A null name stands for no program, which is the piano.
      s.sound.patch = program != nullptr ? sound_design::ProgramKey::local(program) : sound_design::ProgramKey::none();
    });
    in.record.document.alternate = false;
    Answer chosen(dir / name);
    auto result = run_job(std::move(in));
    // EXPECT lets the lambda go on to its return value; error() may be read only when there is no
    // result.
    EXPECT_TRUE(result.has_value()) << (result.has_value() ? "" : result.error());
    return read_text(dir / name);
  };
  const std::string opening = export_with("felt-tines", "opening.wav", true);
  const std::string piano = export_with(nullptr, "piano.wav", false);
  const std::string tines = export_with("felt-tines", "tines.wav", false);
  const std::string tines_again = export_with("felt-tines", "tines-again.wav", false);
  const std::string saw = export_with("init", "init.wav", false);
  const std::string bell = export_with("fm-bell", "bell.wav", false);
  EXPECT_EQ(tines, tines_again);
  EXPECT_GT(opening.size(), tines.size());
  // tines_again is left out, since it must equal tines and would fail the check that the takes
  // differ.
  const std::string* takes[] = {&opening, &piano, &tines, &saw, &bell};
  for (const std::string* t : takes) {
    ASSERT_GT(t->size(), kFloatWavHeaderBytes);
    float peak = 0.0F;
    bool finite = true;
    for (std::size_t at = kFloatWavHeaderBytes; at + 4 <= t->size(); at += 4) {
      const float v = std::bit_cast<float>(u32_at(*t, at));
      // Finiteness is tracked apart from the peak, because std::max(peak, NaN) returns the peak
      // and would hide a NaN.
      finite = finite && std::isfinite(v);
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.01F);
    for (const std::string* other : takes) {
      if (other != t) {
        EXPECT_NE(*t, *other);
      }
    }
  }
}

// A preset read from the user's preset folder plays in the export like a
// catalog program: the short part with a preset holding the FM bell is
// heard, finite and unlike the piano.
TEST(FileJobSteps, ExportWavPlaysAPresetFromThePresetFolder) {
  ScratchFolder dir;
  const char* const saved_home = std::getenv("XDG_DATA_HOME");
  // Copied because a later setenv may invalidate the pointer that getenv returned. After that the
  // pointer serves only to tell unset from empty.
  const std::string restore = saved_home != nullptr ? saved_home : "";
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const auto patch =
      sound_design::library::session::SessionLibrary::build(sound_design::library::session::LibraryIndex::fm_bell)
          .to_json();
  ASSERT_TRUE(patch.has_value());
  const std::string preset =
      R"({"version":2,"metadata":{"title":"Bell","description":"","tags":[],"favorite":false},"patch":)" + *patch +
      R"(,"creation":{}})";
  const std::filesystem::path folder = dir / "data" / "Velmor Keys" / "data" / "presets";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // export looks for it. Binary mode keeps its bytes equal to the string that is hashed below.
  std::ofstream(folder / "bell.keyspreset", std::ios::binary) << preset;

  const auto export_with = [&](sound_design::ProgramKey key, const char* name) {
    JobInput in = input(ActionCode::ExportWav);
    in.prepared = testing::short_keys_part();
    in.record.document.takes[0].change([&](auto& s) { s.sound.patch = key; });
    in.record.document.alternate = false;
    Answer chosen(dir / name);
    auto result = run_job(std::move(in));
    EXPECT_TRUE(result.has_value()) << (result.has_value() ? "" : result.error());
    return read_text(dir / name);
  };
  // The key is the digest of the whole file, metadata included, so another title would give
  // another key.
  const std::string from_folder = export_with(sound_design::ProgramKey::preset(digest::sha256(preset)), "preset.wav");
  const std::string piano = export_with(sound_design::ProgramKey::none(), "piano.wav");
  // The variable is put back before the assertions below, which may leave the test early.
  if (saved_home != nullptr) {
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }

  ASSERT_GT(from_folder.size(), kFloatWavHeaderBytes);
  float peak = 0.0F;
  bool finite = true;
  for (std::size_t at = kFloatWavHeaderBytes; at + 4 <= from_folder.size(); at += 4) {
    const float v = std::bit_cast<float>(u32_at(from_folder, at));
    finite = finite && std::isfinite(v);
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_TRUE(finite);
  EXPECT_GT(peak, 0.01F);
  // A missed preset that fell back to the piano would give equal files here.
  EXPECT_NE(from_folder, piano);
}

}  // namespace
}  // namespace qz::player_kit::performance_file
