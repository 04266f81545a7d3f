#pragma once
// Undo and redo over whole performance documents: each entry restores both
// takes, the active take, the level and the follow switch together. The
// application shell records the document before it applies a change and
// installs what a step returns. Runs of mergeable records (a knob being
// turned) less than 0.45 s apart make one entry. Interface thread only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "player-core/session/document/document.hpp"

namespace qz::player_kit {

inline constexpr std::size_t kUndoCapacity = 64;
inline constexpr std::chrono::nanoseconds kUndoMergeWindow{450'000'000};

// Every field equal; floats compare as numbers, so NaN equals nothing.
bool documents_equal(const player::Document& a, const player::Document& b) noexcept;

class UndoHistory {
 public:
  using Clock = std::chrono::steady_clock;

  // Call before applying a change, with the document as it was.
  void record(const player::Document& before, bool mergeable) { record_at(before, mergeable, Clock::now()); }
  void record_at(const player::Document& before, bool mergeable, Clock::time_point now);

  // The document to install in place of `current`, or none when the chosen
  // list is empty; `current` moves onto the other list.
  [[nodiscard]] std::optional<player::Document> step(bool redo, const player::Document& current);

  // Back to the starting state: both lists empty, no merge instant.
  void clear();

  std::size_t undo_size() const noexcept { return undo_.size(); }
  std::size_t redo_size() const noexcept { return redo_.size(); }

 private:
  std::deque<player::Document> undo_;   // oldest at the front
  std::vector<player::Document> redo_;  // newest at the back
  std::optional<Clock::time_point> merge_at_;
};

}  // namespace qz::player_kit
