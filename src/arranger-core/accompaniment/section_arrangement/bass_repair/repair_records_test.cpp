/*
 * Pins down the record rules the repair relies on: which signature entries count as equal, how
 * note keys sort, what a changed projection costs, and when a source may be repaired. The cost and
 * source tests start from an unchanged baseline and then alter inputs, so the later expectations
 * build on the earlier edits and their order matters.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arranger-core/style/registry.hpp"

namespace qz::arranger {
namespace {

PartEvent note(std::uint64_t start, std::uint8_t pitch, std::uint64_t length = 480, std::uint8_t velocity = 90) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.pitch = pitch;
  e.velocity = velocity;
  return e;
}

TEST(RepairRecords, SignatureEntriesCompareByWhatTheProjectionHolds) {
  // Once an entry is marked omitted, its leftover pitch and length are ignored, so these two must
  // be equal despite different bytes.
  const SignatureEntry omitted_a{kSignatureOmitted, 40, 480};
  const SignatureEntry omitted_b{kSignatureOmitted, 0, 0};
  const SignatureEntry pitched{1, 40, 480};
  const SignatureEntry unpitched_a{0, 40, 480};
  const SignatureEntry unpitched_b{0, 7, 480};
  EXPECT_EQ(omitted_a, omitted_b);
  EXPECT_NE(omitted_b, (SignatureEntry{1, 0, 0}));
  EXPECT_NE(pitched, omitted_a);
  EXPECT_EQ(unpitched_a, unpitched_b);  // no pitch, so the pitch byte is not compared
  EXPECT_NE(pitched, (SignatureEntry{1, 41, 480}));
  EXPECT_NE(pitched, (SignatureEntry{1, 40, 479}));
  EXPECT_NE(pitched, unpitched_a);
}

TEST(RepairRecords, KeysOrderBySourceBytesThenIndex) {
  // The two-byte UTF-8 key sorts last because std::string compares bytes as unsigned values, so
  // 0xc3 comes after every ASCII letter. Index 2 precedes 10 because indices compare as numbers,
  // not text.
  std::vector<BassNoteKey> keys{{"b", 0}, {"a", 10}, {"\xc3\xa9", 0}, {"a", 2}, {"B", 5}};
  std::sort(keys.begin(), keys.end());
  const std::vector<BassNoteKey> expected{{"B", 5}, {"a", 2}, {"a", 10}, {"b", 0}, {"\xc3\xa9", 0}};
  EXPECT_EQ(keys, expected);
}

TEST(RepairRecords, ProjectionCostCountsOmissionsMovesAndShortening) {
  SourceBassMap map;
  SourceBass& a = map["a"];
  a.written = {note(0, 40), note(480, 43, 480, 100), note(960, 45, 2000), note(1920, 36)};
  a.projected.assign(a.written.begin(), a.written.end());
  EXPECT_EQ(repair_records::projection_cost(map), 0u);
  // Each edit below touches a different note, so the expected sum shows one term per rule.
  a.projected[1].reset();         // 100000 + 100 x 100
  a.projected[0]->pitch = 28;     // 12 semitones
  a.projected[2]->length = 10;    // shortened by 1990: counts 999
  a.projected[3]->length = 5000;  // longer: counts 0
  EXPECT_EQ(repair_records::projection_cost(map), 110000u + 12000u + 999u);
  a.projected[0]->pitch.reset();  // a missing pitch counts as 0
  // Note 0 was written at 40, so its move now counts as 40 semitones and replaces the earlier
  // 12000 rather than adding to it.
  EXPECT_EQ(repair_records::projection_cost(map), 110000u + 40000u + 999u);
}

TEST(RepairRecords, DescribeSourceReadsLockRecipeRevisionAndTimbre) {
  // Any built-in style that meets both recipe conditions will do; the test stops here if there is
  // none.
  const StyleManifest* catalog = nullptr;
  for (const StyleManifest& m : registry::builtin_manifests()) {
    if (m.recipeRevision == kRepairableRecipeRevision && m.catalogRecipe) catalog = &m;
  }
  ASSERT_NE(catalog, nullptr);
  Accompaniment plan;
  const std::vector<PartEvent> written{note(0, 40), note(480, 43)};
  SourceBass plain = repair_records::describe_source(plan, written);
  EXPECT_FALSE(plain.repairable);
  EXPECT_FALSE(plain.per_note_technique);
  EXPECT_EQ(plain.kind, BassKind::Finger);
  ASSERT_EQ(plain.projected.size(), 2u);
  EXPECT_EQ(*plain.projected[1], written[1]);

  plan.style_manifest = *catalog;
  plan.timbre = TimbreProfile{};
  plan.timbre->bass.variant = 0;
  plan.sampled_performance_revision = 1;
  SourceBass catalog_source = repair_records::describe_source(plan, written);
  EXPECT_TRUE(catalog_source.repairable);
  EXPECT_TRUE(catalog_source.per_note_technique);
  EXPECT_EQ(catalog_source.kind, BassKind::Acoustic);

  plan.generation_options.track_locks[kBassPlayer] = 1;
  EXPECT_FALSE(repair_records::describe_source(plan, written).repairable);
  // The lock is lifted again so that the recipe revision alone explains the next refusal. The
  // catalog recipe is still present at that point.
  plan.generation_options.track_locks[kBassPlayer] = 0;
  plan.style_manifest->recipeRevision = 3;
  EXPECT_FALSE(repair_records::describe_source(plan, written).repairable);
}

}  // namespace
}  // namespace qz::arranger
