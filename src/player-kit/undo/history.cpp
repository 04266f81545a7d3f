/*
 * Keeps two lists of whole documents. A record saves the state before a change and drops the redo
 * list; a step trades the given document for the newest entry of one list.
 */
#include "player-kit/undo/history.hpp"

#include <utility>

namespace qz::player_kit {

bool documents_equal(const player::Document& a, const player::Document& b) noexcept {
  return a.version == b.version && a.role == b.role && player::Settings::equals(a.takes[0], b.takes[0]) &&
         player::Settings::equals(a.takes[1], b.takes[1]) && a.alternate == b.alternate && a.level == b.level &&
         a.follow == b.follow;
}

void UndoHistory::record_at(const player::Document& before, bool mergeable, Clock::time_point now) {
  bool add = true;
  if (mergeable) {
    // A clock that went backwards counts as outside the window.
    if (merge_at_ && now >= *merge_at_ && now - *merge_at_ < kUndoMergeWindow) add = false;
    // Renewed even when the record merges, so the window slides: records at 0, 0.3 and 0.6 s make
    // one entry.
    merge_at_ = now;
  } else {
    merge_at_.reset();
  }
  if (add && !(!undo_.empty() && documents_equal(undo_.back(), before))) {
    undo_.push_back(before);
    if (undo_.size() > kUndoCapacity) undo_.pop_front();
  }
  redo_.clear();
}

std::optional<player::Document> UndoHistory::step(bool redo, const player::Document& current) {
  // Ends the run, so the next mergeable record can't merge into it.
  merge_at_.reset();
  if (!redo) {
    if (undo_.empty()) return std::nullopt;
    player::Document entry = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(current);
    return entry;
  }
  if (redo_.empty()) return std::nullopt;
  player::Document entry = std::move(redo_.back());
  redo_.pop_back();
  // Needs no capacity check: redo entries come only from undo pops, so both lists together stay
  // within 64.
  undo_.push_back(current);
  return entry;
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
  merge_at_.reset();
}

}  // namespace qz::player_kit
