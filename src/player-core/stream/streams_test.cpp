/*
 * Checks how notes turn into insert events, mostly by comparing a whole event list, in order, with
 * the expected one. InsertEvents is the bounded list the other parts write to. HandsStream fills
 * it while it plays, chases or replays a score, and AuditionStream fills it from single audition
 * commands. Both streams also drive an instrument voice and remember held notes in slots, so
 * several tests look at the slots as well as the list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "player-core/stream/audition.hpp"
#include "player-core/stream/hands.hpp"
#include "player-core/stream/insert.hpp"
#include "player-core/stream/stream_test_support.hpp"

namespace qz::player {
namespace {

using test::note;

// Copies just the first count entries. The tests empty a list by setting count to 0, so older
// events can still lie in the storage past it and must not be compared.
std::vector<InsertEvent> events_of(const InsertEvents& list) {
  return {list.events.begin(), list.events.begin() + static_cast<std::ptrdiff_t>(list.count)};
}

TEST(InsertEvents, KeepsOffsetOrderAndDropsThe385th) {
  // Events are pushed out of order: the one at offset 3 must move ahead of the earlier push at 5,
  // while the two at 5 keep their push order. Swapping equal offsets could put a note-off on the
  // wrong side of a note-on.
  InsertEvents list;
  list.push({5, 1, kInsertNoteOn, 60, 10});
  list.push({3, 1, kInsertNoteOn, 61, 10});
  list.push({5, 1, kInsertNoteOff, 62, 0});
  EXPECT_EQ(events_of(list),
            (std::vector<InsertEvent>{
                {3, 1, kInsertNoteOn, 61, 10}, {5, 1, kInsertNoteOn, 60, 10}, {5, 1, kInsertNoteOff, 62, 0}}));
  InsertEvents full;
  // 7919 mod 400 is 319, which shares no factor with 400, so the 385 offsets are scattered but all
  // different. One push more than the capacity of 384 must raise overflow to 1 and leave count at
  // 384.
  for (std::uint64_t i = 0; i < 385; ++i) full.push({(i * 7919) % 400, 0, kInsertNoteOn, 1, 1});
  EXPECT_EQ(full.count, 384u);
  EXPECT_EQ(full.overflow, 1);
  for (std::size_t i = 1; i < 384; ++i) EXPECT_LE(full.events[i - 1].offset, full.events[i].offset);
  // The dropped one is the last pushed: offset 384 * 7919 mod 400 = 96 is
  // absent unless an earlier push had it.
  std::size_t at96 = 0;
  // Since no two pushes share an offset, finding 96 nowhere proves that the newest event was
  // refused, not that it replaced an older one.
  for (std::size_t i = 0; i < 384; ++i) at96 += full.events[i].offset == (384u * 7919u) % 400u ? 1 : 0;
  EXPECT_EQ(at96, 0u);
}

TEST(HandsStream, NoteOffNeverCutsANewerNoteOnItsSlot) {
  // A guitar string is one slot: the first note's off arrives after a newer
  // note on the same string took the slot.
  InstrumentVoice voice = test::voice(InstrumentRole::guitar);
  const Score s = test::score(kGuitarRole, {note(0, 100, 50, 90, 2), note(100, 300, 53, 80, 2)});
  HandsStream hands;
  InsertEvents list;
  // Event 1 takes string 2 at offset 10 while event 0 still holds it, so the stream itself cuts
  // key 50 there, before striking 53. The late off of event 0 at offset 20 then adds nothing to
  // the list.
  hands.apply_event(voice, &list, s, kNoteOn, 0, 0);
  hands.apply_event(voice, &list, s, kNoteOn, 1, 10);
  hands.apply_event(voice, &list, s, kNoteOff, 0, 20);
  EXPECT_TRUE(hands.slots()[2].held);
  EXPECT_EQ(hands.slots()[2].note.key, 53);
  EXPECT_EQ(events_of(list),
            (std::vector<InsertEvent>{
                {0, 3, kInsertNoteOn, 50, 90}, {10, 3, kInsertNoteOff, 50, 0}, {10, 3, kInsertNoteOn, 53, 80}}));
  // The matching off releases it, with its lift allowed.
  hands.apply_event(voice, &list, s, kNoteOff, 1, 30);
  EXPECT_FALSE(hands.slots()[2].held);
}

TEST(HandsStream, GuitarStringsAreSlotsAndChannels) {
  // Lane 2 is used as slot 2, and its insert events carry channel 3, one above the lane. The first
  // note has a lift sound, which must stay silent when the next note on the string cuts it short.
  InstrumentVoice voice = test::voice(InstrumentRole::guitar);
  ScoreEvent first = note(0, 100, 50, 90, 2);
  first.lift = 1;
  first.lift_variant = 5;
  const Score s = test::score(kGuitarRole, {first, note(50, 200, 52, 91, 2)});
  HandsStream hands;
  InsertEvents list;
  hands.apply_event(voice, &list, s, kNoteOn, 0, 4);
  hands.apply_event(voice, &list, s, kNoteOn, 1, 9);
  EXPECT_EQ(events_of(list),
            (std::vector<InsertEvent>{
                {4, 3, kInsertNoteOn, 50, 90}, {9, 3, kInsertNoteOff, 50, 0}, {9, 3, kInsertNoteOn, 52, 91}}));
  // The first note was released without its lift sound.
  EXPECT_NE(voice.soundfont()->instrument().synth.program(kLiftChannels[2]), 5);
  // The pedal event is the fourth in the list, after the three note events, and goes out on
  // channel 1, not on the channel of a string.
  hands.set_pedal(voice, &list, true, 11);
  EXPECT_EQ(list.events[3], (InsertEvent{11, 1, kInsertPedal, 1, 0}));
}

// Chasing brings the held notes and the pedal to what the score has at a position, and sends only
// the differences from the current state. Key 60 lasts from 0 to 2000 and key 64 from 0 to 500,
// with the pedal down from 0 to 3000.
TEST(HandsStream, ChaseKeepsHeldNotesAndReleasesEndedOnes) {
  InstrumentVoice voice = test::voice(InstrumentRole::keys);
  const Score s =
      test::score(kKeysRole, {note(0, 2000, 60), note(0, 500, 64)}, {{kPedalDown, 0, 0}, {kPedalUp, 0, 3000}});
  HandsStream hands;
  InsertEvents list;
  hands.chase_to(voice, &list, s, 100.0);  // inside both notes: strikes both, pedal down
  EXPECT_TRUE(hands.pedal());
  EXPECT_EQ(list.count, 3u);
  list.count = 0;
  hands.chase_to(voice, &list, s, 300.0);  // same notes still sound: no event at all
  EXPECT_EQ(list.count, 0u);
  // The pedal is lifted before the note-off and pressed again after it, because a pedal left down
  // would keep the ended key 64 sounding. Key 60 is still held and gets no event.
  hands.chase_to(voice, &list, s, 1000.0);  // 64 ended; pedal still down at 1000
  EXPECT_EQ(events_of(list),
            (std::vector<InsertEvent>{
                {0, 7, kInsertPedal, 0, 0}, {0, 7, kInsertNoteOff, 64, 0}, {0, 7, kInsertPedal, 1, 0}}));
  list.count = 0;
  hands.chase_to(voice, &list, s, 3500.0);  // everything ended, pedal up
  EXPECT_EQ(events_of(list), (std::vector<InsertEvent>{{0, 7, kInsertPedal, 0, 0}, {0, 7, kInsertNoteOff, 60, 0}}));
  list.count = 0;
  // The pedal press at 0 is left out too, so a chase to the very start sends nothing; events at
  // the position itself are left to normal playback.
  hands.chase_to(voice, &list, s, 0.0);  // notes starting exactly here are not chased
  EXPECT_EQ(list.count, 0u);
}

// Position 200 lies inside the hit from 0 to 1000, yet neither an event nor a held slot may
// result: a late strike would sound a hit where the score has none.
TEST(HandsStream, ChaseNeverStrikesDrumsAgain) {
  InstrumentVoice voice = test::voice(InstrumentRole::drums);
  const Score s = test::score(kDrumsRole, {note(0, 1000, 49, 100, 49)});
  HandsStream hands;
  InsertEvents list;
  hands.chase_to(voice, &list, s, 200.0);
  EXPECT_EQ(list.count, 0u);
  EXPECT_FALSE(hands.slots()[49].held);
}

TEST(HandsStream, ReplaysHeldKeys) {
  InstrumentVoice voice = test::voice(InstrumentRole::keys);
  const Score s = test::score(kKeysRole, {note(0, 2000, 60), note(0, 2000, 67, 70)});
  HandsStream hands;
  // With a null list the stream still updates its own state and the voice, but records no insert
  // events. The replay below therefore has to come from the remembered state alone.
  hands.set_pedal(voice, nullptr, true, 0);
  hands.apply_event(voice, nullptr, s, kNoteOn, 0, 0);
  hands.apply_event(voice, nullptr, s, kNoteOn, 1, 0);
  InsertEvents list;
  hands.replay_to_insert(list);
  EXPECT_EQ(events_of(list),
            (std::vector<InsertEvent>{
                {0, 7, kInsertPedal, 1, 0}, {0, 7, kInsertNoteOn, 60, 100}, {0, 7, kInsertNoteOn, 67, 70}}));
  InstrumentVoice fresh = test::voice(InstrumentRole::keys);
  // The second voice never saw the original events, so its pedal and both keys can be down only
  // through the replay.
  hands.replay_to_voice(fresh);
  EXPECT_TRUE(fresh.piano()->sustain());
  EXPECT_TRUE(fresh.piano()->key_down(60));
  EXPECT_TRUE(fresh.piano()->key_down(67));
}

TEST(Audition, AcceptsByRole) {
  struct Case {
    sync::AuditionCommand command;
    InstrumentRole role;
    bool accepted;
  };
  // The rows sit on both sides of each limit. Lengths from 25 to 2500 ms pass while 24 and 2501
  // fail; velocity 0 and 128 fail; bass takes string 3 but not 4, and guitar 5 but not 6. The drum
  // row with string 9 passes, so that limit does not apply to drums.
  const Case cases[] = {
      {{100, 60, 0, 100, 0}, InstrumentRole::keys, true},    {{24, 60, 0, 100, 0}, InstrumentRole::keys, false},
      {{25, 60, 0, 100, 0}, InstrumentRole::keys, true},     {{2500, 60, 0, 100, 0}, InstrumentRole::keys, true},
      {{2501, 60, 0, 100, 0}, InstrumentRole::keys, false},  {{100, 60, 0, 0, 0}, InstrumentRole::keys, false},
      {{100, 60, 0, 128, 0}, InstrumentRole::keys, false},  // negative as a signed byte
      {{100, 108, 0, 100, 0}, InstrumentRole::keys, true},   {{100, 109, 0, 100, 0}, InstrumentRole::keys, false},
      {{100, 40, 3, 100, 0}, InstrumentRole::bass, true},    {{100, 40, 4, 100, 0}, InstrumentRole::bass, false},
      {{100, 68, 0, 100, 0}, InstrumentRole::bass, false},   {{100, 35, 9, 100, 0}, InstrumentRole::drums, true},
      {{100, 60, 0, 100, 0}, InstrumentRole::drums, false},  {{100, 88, 5, 100, 0}, InstrumentRole::guitar, true},
      {{100, 88, 6, 100, 0}, InstrumentRole::guitar, false}, {{100, 39, 0, 100, 0}, InstrumentRole::guitar, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audition::accepts(c.command, c.role), c.accepted)
        << c.command.length_ms << " " << int{c.command.key} << " " << int{c.command.string};
  }
}

// The second strike of key 60 goes back to slot 0, with a note-off for the old note sent before
// the new note-on. Key 64 is untouched.
TEST(Audition, SameKeyReusesItsSlot) {
  auto stream = AuditionStream::make(InstrumentRole::keys, 48000, Sound{});
  ASSERT_TRUE(stream.has_value());
  InsertEvents list;
  stream->apply_command({100, 60, 0, 90, 0}, &list);
  stream->apply_command({100, 64, 0, 90, 0}, &list);
  stream->apply_command({100, 60, 0, 70, 0}, &list);
  EXPECT_EQ(events_of(list), (std::vector<InsertEvent>{{0, 15, kInsertNoteOn, 60, 90},
                                                       {0, 15, kInsertNoteOn, 64, 90},
                                                       {0, 15, kInsertNoteOff, 60, 0},
                                                       {0, 15, kInsertNoteOn, 60, 70}}));
  EXPECT_EQ(stream->slots()[0].note.velocity, 70);
}

TEST(Audition, NoteLengthAndTail) {
  auto stream = AuditionStream::make(InstrumentRole::keys, 48000, Sound{});
  ASSERT_TRUE(stream.has_value());
  AuditionRing ring;
  const sync::RingEntry entry = sync::to_entry({100, 60, 0, 100, 0});
  // The command goes in through the ring, so it is render that has to pick it up and start the
  // note.
  ASSERT_EQ(ring.push(std::span(&entry, 1)), 1u);
  std::vector<float> left(512), right(512);
  InsertEvents list;
  std::uint64_t rendered = 0;
  std::uint64_t released_at = 0;
  while (rendered < 200000) {
    list.count = 0;
    std::fill(left.begin(), left.end(), 0.0F);
    std::fill(right.begin(), right.end(), 0.0F);
    // Before the first call the command is still waiting in the ring and remaining() is 0, so the
    // first pass has to be let through. The bound of 200000 frames ends the loop if the tail never
    // runs out.
    const bool active = stream->remaining() != 0 || rendered == 0;
    if (!active) break;
    stream->render(ring, left, right, &list);
    for (std::size_t i = 0; i < list.count; ++i) {
      // Offsets count from the start of a call. 100 ms is 4800 frames, so the off falls in the
      // call that starts at 4608, at offset 192.
      if (list.events[i].kind == kInsertNoteOff) released_at = rendered + list.events[i].offset;
    }
    rendered += 512;
  }
  EXPECT_EQ(released_at, 4800u);
  // 100 ms plus two seconds of tail: 100800 frames, in whole 512-frame calls.
  EXPECT_EQ(rendered, (100800u + 511u) / 512u * 512u);
}

TEST(Audition, DrainStopsAtOnce) {
  auto stream = AuditionStream::make(InstrumentRole::keys, 48000, Sound{});
  ASSERT_TRUE(stream.has_value());
  stream->apply_command({1000, 60, 0, 100, 0}, nullptr);
  AuditionRing ring;
  // The note has a full second to run, but draining clears its slot and leaves no tail to render,
  // unlike a note that reaches its end.
  stream->drain(ring);
  EXPECT_EQ(stream->remaining(), 0u);
  EXPECT_FALSE(stream->slots()[0].held);
}

}  // namespace
}  // namespace qz::player
