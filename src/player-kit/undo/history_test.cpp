/*
 * Drives the undo history the way an editor would: documents are recorded, then each step trades
 * the current document for a neighbouring one, which becomes the current document of the next
 * step. Document levels act as labels that tell entries apart. Merging is timed by instants passed
 * to `record_at`, so no test has to sleep.
 */
#include "player-kit/undo/history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::player_kit {
namespace {

using std::chrono::milliseconds;
using Clock = UndoHistory::Clock;

player::Document doc_at(float level) {
  player::Document d = player::Document::create(player::ChartRequest::program());
  d.level = level;
  return d;
}

// Level i / 1000 marks the i-th distinct document.
float mark(int i) { return static_cast<float>(i) / 1000.0F; }

TEST(UndoHistory, KeepsTheNewestSixtyFourEntries) {
  UndoHistory h;
  for (int i = 0; i < 65; ++i) h.record(doc_at(mark(i)), false);
  EXPECT_EQ(h.undo_size(), kUndoCapacity);
  // The current document, mark 65, is not in the history; it is what the first undo trades away.
  // Marks 0 to 64 were recorded, so the loop gets back mark 64 down to mark 1.
  player::Document current = doc_at(mark(65));
  for (int i = 64; i >= 1; --i) {
    auto back = h.step(false, current);
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_EQ(back->level, mark(i));
    current = *back;
  }
  // The first record was dropped.
  EXPECT_FALSE(h.step(false, current).has_value());
}

TEST(UndoHistory, UndoThenRedoReturnsTheStateBeforeTheUndo) {
  UndoHistory h;
  h.record(doc_at(0.1F), false);
  player::Document current = doc_at(0.2F);
  current.takes[1].change([&](auto& take) { take.bpm = 120; });
  current.alternate = true;
  auto undone = h.step(false, current);
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(undone->level, 0.1F);
  auto redone = h.step(true, *undone);
  ASSERT_TRUE(redone.has_value());
  EXPECT_TRUE(documents_equal(*redone, current));
  // Redo put the undone state back on the undo list.
  EXPECT_EQ(h.undo_size(), 1u);
  EXPECT_EQ(h.redo_size(), 0u);
  EXPECT_FALSE(h.step(true, *redone).has_value());
}

TEST(UndoHistory, AnyRecordEmptiesRedoEvenWhenItAddsNothing) {
  UndoHistory h;
  h.record(doc_at(0.1F), false);
  h.record(doc_at(0.2F), false);
  // Takes 0.2 off the undo list, puts 0.3 on the redo list and leaves 0.1 as the only undo entry.
  auto undone = h.step(false, doc_at(0.3F));
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(h.redo_size(), 1u);
  // The newest entry is 0.1 now; recording an equal document adds nothing.
  h.record(doc_at(0.1F), false);
  EXPECT_EQ(h.undo_size(), 1u);
  EXPECT_EQ(h.redo_size(), 0u);
  EXPECT_FALSE(h.step(true, *undone).has_value());
}

TEST(UndoHistory, MergeableRecordsInsideTheWindowMakeOneEntry) {
  struct Case {
    int gap_ms;
    bool plain_between;
    std::size_t entries;
  };
  // A gap of 449 ms still merges and one of 450 ms does not. In the last case 300 ms would be
  // short enough, but the plain record in between ends the run, so all three entries stay.
  for (const Case c :
       {Case{300, false, 1}, Case{449, false, 1}, Case{450, false, 2}, Case{500, false, 2}, Case{300, true, 3}}) {
    UndoHistory h;
    const Clock::time_point t0{milliseconds(10'000)};
    h.record_at(doc_at(0.1F), true, t0);
    if (c.plain_between) h.record_at(doc_at(0.2F), false, t0 + milliseconds(1));
    h.record_at(doc_at(0.3F), true, t0 + milliseconds(c.gap_ms));
    EXPECT_EQ(h.undo_size(), c.entries) << c.gap_ms << " " << c.plain_between;
  }
  // Each mergeable record restarts the window.
  UndoHistory run;
  const Clock::time_point t0{milliseconds(10'000)};
  for (int i = 0; i < 10; ++i) run.record_at(doc_at(mark(i)), true, t0 + milliseconds(400 * i));
  EXPECT_EQ(run.undo_size(), 1u);
  // A step ends the run.
  (void)run.step(false, doc_at(0.9F));
  // This comes 400 ms after the last record at 3600 ms, inside the window. The step had emptied
  // the undo list, so a merge would leave it at 0 instead of 1.
  run.record_at(doc_at(0.5F), true, t0 + milliseconds(4000));
  EXPECT_EQ(run.undo_size(), 1u);
}

TEST(UndoHistory, NotANumberLevelNeverEqualsTheNewestEntry) {
  UndoHistory h;
  const player::Document nan_doc = doc_at(std::numeric_limits<float>::quiet_NaN());
  h.record(nan_doc, false);
  h.record(nan_doc, false);
  EXPECT_EQ(h.undo_size(), 2u);
  EXPECT_FALSE(documents_equal(nan_doc, nan_doc));

  player::Document a = doc_at(0.5F), b = doc_at(0.5F);
  EXPECT_TRUE(documents_equal(a, b));
  b.takes[1].change([&](auto& take) { take.chart = "Dm7 | G7"; });
  EXPECT_FALSE(documents_equal(a, b));
  b = a;
  b.follow = false;
  EXPECT_FALSE(documents_equal(a, b));
}

TEST(UndoHistory, EmptyListsReturnNoneAndClearStartsAnew) {
  UndoHistory h;
  EXPECT_FALSE(h.step(false, doc_at(0.1F)).has_value());
  EXPECT_FALSE(h.step(true, doc_at(0.1F)).has_value());
  h.record(doc_at(0.1F), true);
  h.clear();
  EXPECT_EQ(h.undo_size(), 0u);
  // Were the run still open after the clear, this record would merge and the list would stay
  // empty.
  h.record(doc_at(0.2F), true);
  EXPECT_EQ(h.undo_size(), 1u);
}

}  // namespace
}  // namespace qz::player_kit
