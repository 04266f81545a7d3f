#include "dsp-core/memory/shared/shared_backing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::dsp {
namespace {

std::shared_ptr<SynthesisBudget> unlimited() { return SynthesisBudget::create({1u << 30, 1u << 20}); }

SynthesisReservation reserve(const std::shared_ptr<SynthesisBudget>& budget, StorageSize size) {
  return SynthesisBudget::reserve(budget, size).value();
}

struct Content {
  int value = 0;
};
using Block = SharedBacking<Content>;

TEST(SharedBacking, ExactReservationMakesABlockWithOneReference) {
  auto budget = unlimited();
  Block block = Block::from_reservation(reserve(budget, Block::layout()), Content{7});
  EXPECT_EQ(block.strong_count(), 1u);
  EXPECT_EQ(block->value, 7);
  EXPECT_EQ(budget->retained(), Block::layout());
  EXPECT_EQ(Block::layout().allocations, 1u);
}

TEST(SharedBackingDeathTest, AnyOtherReservedSizeStops) {
  const StorageSize exact = Block::layout();
  const StorageSize wrong[] = {{exact.bytes + 1, 1}, {exact.bytes - 1, 1}, {exact.bytes, 0}, {exact.bytes, 2}};
  for (const StorageSize& size : wrong) {
    EXPECT_DEATH(
        {
          auto budget = unlimited();
          (void)Block::from_reservation(reserve(budget, size), Content{});
        },
        "shared backing must consume its exact reserved layout: StorageSize \\{ bytes: " + std::to_string(size.bytes) +
            ", allocations: " + std::to_string(size.allocations) +
            " \\} != StorageSize \\{ bytes: " + std::to_string(exact.bytes) + ", allocations: 1 \\}");
  }
}

TEST(SharedBacking, AReservationWithoutABudgetIsTakenWhateverItsSize) {
  Block block = Block::from_reservation(SynthesisReservation{}, Content{3});
  EXPECT_EQ(block.strong_count(), 1u);
  EXPECT_EQ(block->value, 3);
}

TEST(SharedBacking, TheLastReleaseFreesOnceAndOnlyThenCreditsTheBudget) {
  auto budget = unlimited();
  Block first = Block::from_reservation(reserve(budget, Block::layout()), Content{1});
  std::vector<Block> handles;
  for (int i = 0; i < 5; ++i) handles.push_back(first.retain());
  EXPECT_EQ(first.strong_count(), 6u);
  EXPECT_TRUE(handles[0] == first);
  for (Block& h : handles) h.release();
  EXPECT_EQ(first.strong_count(), 1u);
  EXPECT_EQ(budget->retained(), Block::layout());
  first.release();
  EXPECT_EQ(budget->retained(), StorageSize{});
  // One release too many on a handle is no second release of the block.
  first.release();
  EXPECT_FALSE(first);
  EXPECT_EQ(budget->retained(), StorageSize{});
}

// A program's block holds the reservation of its arrays and a share of a
// further block. Its first member is dropped last and records what the
// budget still holds then.
struct Probe {
  std::shared_ptr<SynthesisBudget> budget;
  StorageSize* retained_at_drop = nullptr;
  Probe() = default;
  Probe(Probe&&) = default;
  ~Probe() {
    if (retained_at_drop && budget) *retained_at_drop = budget->retained();
  }
};
struct Program {
  Probe probe;
  SynthesisReservation arrays;
  SharedBacking<Content> asset;
};

TEST(SharedBacking, ContentReservationsAreReturnedBeforeTheBlocksOwn) {
  using ProgramBlock = SharedBacking<Program>;
  auto budget = unlimited();
  const StorageSize arrays{4096, 3};
  StorageSize retained_at_drop{99, 99};
  Program program;
  program.probe.budget = budget;
  program.probe.retained_at_drop = &retained_at_drop;
  program.arrays = reserve(budget, arrays);
  program.asset = Block::from_reservation(reserve(budget, Block::layout()), Content{5});
  ProgramBlock block = ProgramBlock::from_reservation(reserve(budget, ProgramBlock::layout()), std::move(program));
  Block asset_share = block->asset.retain();

  ProgramBlock instrument = block.retain();
  block.release();
  EXPECT_EQ(budget->retained().allocations, 5u);  // the program's block, its arrays, the asset
  instrument.release();
  // When the content was gone, its arrays' claim had been returned and the
  // block's own was still charged (the asset too: it is still shared).
  EXPECT_EQ(retained_at_drop, StorageSize::plus(ProgramBlock::layout(), Block::layout()).value());
  EXPECT_EQ(budget->retained(), Block::layout());
  asset_share.release();
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(StrongCount, StopsOnlyAtItsMaximum) {
  StrongCount count(StrongCount::kMaximum - 1);
  count.retain();
  EXPECT_EQ(count.load(), StrongCount::kMaximum);
  EXPECT_DEATH(count.retain(), "shared strong-reference count overflow: 9223372036854775807");
}

}  // namespace
}  // namespace qz::dsp
