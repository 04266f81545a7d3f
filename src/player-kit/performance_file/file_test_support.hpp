/*
 * Gives each test a folder of its own that vanishes with the object, whole-file reads and writes
 * to set up and inspect targets, and a small finished score to feed to file jobs.
 */
#pragma once
// A scratch folder per test and small file helpers for the file job tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player-core/parts/score.hpp"

namespace qz::player_kit::testing {

// Owns one folder on disk for its lifetime. The process id separates test processes running side
// by side, and the counter separates folders within one process.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("qz_filejob_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // Errors go into a code, since an exception leaving a destructor would end the program. Owner
    // access is restored first, so a test that locked the folder can still be cleaned up.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would name the same folder, and the first one destroyed would delete it under the
  // other.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
    // Directory iteration has no defined order, so tests can compare lists only after sorting.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// Gives an empty string for a file that can't be opened, the same as for an empty file.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces existing content, as opening for output truncates.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Half a second of keys at 120 BPM: two notes and a pedal.
inline player::SharedScore short_keys_part() {
  player::Score s;
  s.role = player::kKeysRole;
  // 960 ticks at 960 per quarter is one quarter note, and 60 / 120 gives 0.5 seconds.
  s.loop_length = 960;
  s.ticks_per_quarter = 960;
  s.tempo = 120.0F;
  player::ScoreEvent a;
  a.start = 0;
  a.end = 480;
  a.key = 60;
  a.velocity = 100;
  // Copies the velocity from the first note. The two overlap from tick 240 to 480, and the pedal
  // goes up at 800, before this note ends at 900.
  player::ScoreEvent b = a;
  b.start = 240;
  b.end = 900;
  b.key = 67;
  b.lane = 1;
  s.events = {a, b};
  s.timeline = {{player::kPedalDown, 0, 100}, {player::kPedalUp, 0, 800}};
  auto finished = player::Score::finish(std::move(s));
  EXPECT_TRUE(finished.has_value());
  return std::make_shared<const player::Score>(std::move(*finished));
}

}  // namespace qz::player_kit::testing
