/*
 * Drives a whole PianoInstrument through its public calls and checks the result through its
 * read-only view of the pool, voices and gain. The helpers look a key up by slot, so most tests
 * send notes and pedal changes, render some frames to move the voices on, then ask which slot
 * holds a key and in what state. Sound is compared exactly: between ways of splitting a render,
 * between a contract block and an added render, and against a frame-by-frame model built from the
 * engines. Order matters throughout, since slots are given out and stolen by the history of notes,
 * so two instruments can be compared only after the same events.
 */
#include "synth-core/instruments/piano/instrument.hpp"

#include "base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace qz::synth {
namespace {

using Keys = std::initializer_list<std::uint8_t>;

constexpr float kRate = 48000.0f;

// Slot whose voice currently plays `key`, or the pool size.
std::size_t slot_of(const PianoInstrument& piano, std::uint8_t key) {
  const auto& pool = piano.pool();
  for (std::size_t i = 0; i < pool.size(); ++i) {
    // The sounding test comes first, so a slot whose voice has ended is not matched by its key. If
    // two sounding slots had the key, the lower one would be returned.
    if (pool.voice(i).sounding() && pool.key(i) == key) return i;
  }
  return pool.size();
}

bool held(const PianoInstrument& piano, std::uint8_t key) {
  const std::size_t slot = slot_of(piano, key);
  // A missing key comes back as the pool size, which is no valid slot, so the bound has to be
  // tested before voice(slot) is read.
  return slot < piano.pool().size() && piano.pool().voice(slot).held();
}

bool releasing(const PianoInstrument& piano, std::uint8_t key) {
  const std::size_t slot = slot_of(piano, key);
  // Reads the engine's release flag alone. Unlike held(), it takes no account of a stop fade, so
  // it tells a damper release from a held note but not from a panic stop.
  return slot < piano.pool().size() && piano.pool().voice(slot).engine->release;
}

// Moves the voices on by this many frames and drops the sound, for tests that look at state only.
void render_frames(PianoInstrument& piano, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  piano.render(left, right);
}

TEST(PianoInstrument, BuildBoundsPolyphonyRateAndModel) {
  EXPECT_EQ(PianoInstrument::build(kRate, 0).pool().size(), 1u);
  EXPECT_EQ(PianoInstrument::build(kRate, 200).pool().size(), 64u);
  EXPECT_EQ(PianoInstrument::build(kRate, PianoInstrument::kKeysRolePolyphony).pool().size(), 24u);

  EXPECT_EQ(PianoInstrument::build(std::numeric_limits<float>::quiet_NaN(), 1).sample_rate(), 48000.0f);
  EXPECT_EQ(PianoInstrument::build(-std::numeric_limits<float>::infinity(), 1).sample_rate(), 48000.0f);
  // The voice is checked as well as the instrument: the rate must be raised before the pool is
  // built, or the engine would keep 100 Hz.
  const auto slow = PianoInstrument::build(100.0f, 1);
  EXPECT_EQ(slow.sample_rate(), 8000.0f);
  EXPECT_EQ(slow.pool().voice(0).engine->sample_rate, 8000.0f);
  EXPECT_EQ(PianoInstrument::build(400000.0f, 1).sample_rate(), 400000.0f);  // no upper clamp

  PianoModel model;
  // Two kinds of bad value: the infinite gain is replaced by 0.9, while the finite but too short
  // damper time is raised to 20 ms.
  model.output_gain = std::numeric_limits<float>::infinity();
  model.damper_ms = 1.0f;
  const PianoInstrument piano(kRate, 4, model);
  EXPECT_EQ(piano.model().output_gain, 0.9f);
  EXPECT_EQ(piano.model().damper_ms, 20.0f);
  EXPECT_EQ(piano.pool().voice(3).engine->model, piano.model());
  // The gain starts on its target, so the first note is not faded in.
  EXPECT_EQ(piano.output_gain(), 0.9f);
  EXPECT_EQ(piano.gain_target(), 0.9f);
  // A time constant of 15 ms is 720 frames at 48 kHz, which gives a coefficient of about 0.00139
  // per frame.
  EXPECT_FLOAT_EQ(piano.gain_coefficient(), 1.0f - std::exp(-1.0f / (kRate * 0.015f)));
  EXPECT_FALSE(piano.sustain());
}

TEST(PianoInstrument, ChunkingIsInvisibleInTheRenderedSound) {
  using Lengths = std::vector<std::size_t>;
  const auto render_in = [](const Lengths& lengths) {
    // Every call builds a new instrument and strikes the same notes, so the split into lengths is
    // the one thing that differs.
    auto piano = PianoInstrument::build(kRate, 8);
    piano.note(48, 0.0f, 0.9f);
    piano.note(67, 25.0f, 0.4f);
    // Non-zero contents, of opposite sign in the two channels, would show a render that overwrites
    // the buffers or swaps them.
    std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
    std::size_t offset = 0;
    for (std::size_t length : lengths) {
      piano.render(std::span(left).subspan(offset, length), std::span(right).subspan(offset, length));
      offset += length;
    }
    return std::pair{left, right};
  };
  const auto whole = render_in({1000});
  float energy = 0.0f;
  for (float x : whole.first) energy += (x - 0.25f) * (x - 0.25f);
  EXPECT_GT(energy, 0.0f);  // it added to the caller's content
  // The chunks of 256 a single call makes, other device block sizes, and
  // blocks that straddle every chunk boundary all give the same bits.
  for (const Lengths& lengths : {Lengths{256, 256, 256, 232}, Lengths{1, 37, 300, 662}, Lengths{255, 2, 255, 2, 486},
                                 Lengths(125, 8), Lengths(1000, 1)}) {
    // Each list must sum to 1000, because the whole buffers are compared. The lists in round
    // brackets are a count and a value: Lengths(125, 8) is 125 calls of 8 frames.
    const auto pieces = render_in(lengths);
    EXPECT_EQ(whole.first, pieces.first) << lengths.size() << " calls";
    EXPECT_EQ(whole.second, pieces.second) << lengths.size() << " calls";
  }
}

TEST(PianoInstrument, PedalKeepsReleasedKeysUntilItGoesUp) {
  auto piano = PianoInstrument::build(kRate, 8);
  piano.set_sustain(true);
  piano.set_sustain(true);  // pressing twice changes nothing
  for (std::uint8_t key : Keys{55, 60, 64, 67}) piano.note(key, 0.0f, 0.8f);
  // With the pedal down a note-off clears the key's down flag but does not reach the pool, so the
  // four voices stay held.
  for (std::uint8_t key : Keys{55, 60, 64, 67}) piano.note(key, 0.0f, 0.0f);
  for (std::uint8_t key : Keys{55, 60, 64, 67}) EXPECT_TRUE(held(piano, key)) << int(key);
  // Striking again sets the down flag of 60 and 64. Pedal up releases just the keys whose flag is
  // clear, which leaves 55 and 67 to be released.
  piano.note(60, 0.0f, 0.8f);  // pressed again before pedal up
  piano.note(64, 0.0f, 0.8f);
  const std::size_t slot_60 = slot_of(piano, 60);
  render_frames(piano, 300);
  piano.set_sustain(false);
  EXPECT_TRUE(releasing(piano, 55));
  EXPECT_TRUE(releasing(piano, 67));
  EXPECT_TRUE(held(piano, 60));
  EXPECT_TRUE(held(piano, 64));
  EXPECT_EQ(slot_of(piano, 60), slot_60);  // re-struck in place
  // The pedal is up now, so this note-off goes straight to the pool.
  piano.note(60, 0.0f, 0.0f);
  EXPECT_TRUE(releasing(piano, 60));
}

TEST(PianoInstrument, TinyVelocityIsANoteOffAndRepeatedNoteOffsDoNothing) {
  auto piano = PianoInstrument::build(kRate, 4);
  // 0.003 * 127 is 0.381 and rounds to 0, while 0.004 * 127 below is 0.508 and rounds to 1. The
  // key was not down, so the note-off returns before the pool is touched.
  piano.note(60, 0.0f, 0.003f);  // 7-bit 0
  EXPECT_EQ(piano.pool().sounding_count(), 0u);
  EXPECT_FALSE(piano.key_down(60));
  piano.note(60, 0.0f, 0.004f);  // 7-bit 1: a soft note-on
  EXPECT_TRUE(held(piano, 60));
  // A NaN velocity is taken as 0 and so counts as a note-off.
  piano.note(60, 0.0f, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(releasing(piano, 60));
  EXPECT_FALSE(piano.key_down(60));

  piano.note(62, 0.0f, 0.5f);
  piano.note(62, 0.0f, 0.0f);
  render_frames(piano, 10);
  // Taken after the real note-off, so that the repeated one and the pedal movement can be shown to
  // start no note. Pedal up releases key 62 a second time, which must leave it releasing.
  const auto counter = piano.pool().note_counter();
  piano.set_sustain(true);
  piano.note(62, 0.0f, 0.0f);  // already up
  piano.set_sustain(false);
  EXPECT_TRUE(releasing(piano, 62));
  EXPECT_EQ(piano.pool().note_counter(), counter);
  piano.note(250, 0.0f, 0.5f);  // keys above 127 play 127
  EXPECT_TRUE(held(piano, 127));
}

TEST(PianoInstrument, StealsTheOldestVoiceWhenAllAreHeld) {
  auto piano = PianoInstrument::build(kRate, 2);
  piano.note(60, 0.0f, 0.8f);
  piano.note(64, 0.0f, 0.8f);
  piano.note(67, 0.0f, 0.8f);
  EXPECT_EQ(slot_of(piano, 67), 0u);
  // 2 is the pool size, the "not found" answer of slot_of.
  EXPECT_EQ(slot_of(piano, 60), 2u);  // gone
  // The steal did not clear the down flag of 60, so the release does go to the pool; slot 0
  // carries 67 by then and must stay held.
  piano.note(60, 0.0f, 0.0f);         // its note-off no longer touches slot 0
  EXPECT_TRUE(held(piano, 67));
  piano.note(64, 0.0f, 0.0f);
  piano.note(72, 0.0f, 0.8f);  // the releasing voice goes first
  EXPECT_EQ(slot_of(piano, 72), 1u);
}

TEST(PianoInstrument, AllNotesOffFadesOrReleases) {
  auto immediate = PianoInstrument::build(kRate, 8);
  auto gentle = PianoInstrument::build(kRate, 8);
  for (auto* piano : {&immediate, &gentle}) {
    piano->set_sustain(true);
    for (std::uint8_t key : Keys{36, 48, 60, 72}) piano->note(key, 0.0f, 1.0f);
    // Key 36 is up but kept by the pedal, so both ways of ending the notes meet a pedalled voice
    // as well as held ones.
    piano->note(36, 0.0f, 0.0f);
    render_frames(*piano, 100);
  }
  // The pedal is lifted first, which releases 36; then the flags are cleared and the remaining
  // voices are stopped or released.
  immediate.all_notes_off(true);
  gentle.all_notes_off(false);
  for (auto* piano : {&immediate, &gentle}) {
    EXPECT_FALSE(piano->sustain());
    for (std::uint8_t key : Keys{36, 48, 60, 72}) EXPECT_FALSE(piano->key_down(key));
  }
  EXPECT_EQ(gentle.pool().sounding_count(), 4u);
  for (std::uint8_t key : Keys{36, 48, 60, 72}) EXPECT_TRUE(releasing(gentle, key));

  // 3 ms at 48 kHz is 144 frames.
  render_frames(immediate, 140);
  // The fade ends once the gain falls below 0.001. After 140 frames it is about 0.0012, so the
  // voices still sound; 146 frames leave two to spare past 144 for rounding.
  EXPECT_EQ(immediate.pool().sounding_count(), 4u);
  render_frames(immediate, 6);
  EXPECT_EQ(immediate.pool().sounding_count(), 0u);
  render_frames(gentle, 146);
  EXPECT_EQ(gentle.pool().sounding_count(), 4u);

  // A stopped slot starts cleanly again.
  immediate.note(60, 0.0f, 0.5f);
  EXPECT_TRUE(held(immediate, 60));
  EXPECT_FALSE(immediate.pool().voice(slot_of(immediate, 60)).stopping);
}

TEST(PianoInstrument, StrikeDuringTheStopFadeRestartsTheSlot) {
  // With a single slot the second strike has to land on the fading voice.
  auto piano = PianoInstrument::build(kRate, 1);
  piano.note(60, 0.0f, 1.0f);
  render_frames(piano, 50);
  piano.all_notes_off(true);
  // 50 of the 144 fade frames leave a gain near 0.09, well before the fade would end by itself.
  render_frames(piano, 50);
  ASSERT_TRUE(piano.pool().voice(0).stopping);
  piano.note(60, 0.0f, 1.0f);
  const PianoVoice& voice = piano.pool().voice(0);
  EXPECT_FALSE(voice.stopping);
  EXPECT_EQ(voice.stop_gain, 1.0f);
  // Two strikes are counted, so the hard reset between them must not clear the counter, which also
  // feeds the noise seed.
  EXPECT_EQ(voice.engine->strike_counter, 2u);
  EXPECT_EQ(voice.engine->a_sin[0], 0.0);  // phases reset: the slot was hard-reset first
}

TEST(PianoInstrument, EmptyRenderChangesNothing) {
  auto piano = PianoInstrument::build(kRate, 4);
  piano.note(60, 0.0f, 0.8f);
  // A copy of the engine, not a reference, so that it keeps the state from before the render.
  const ModalVoice before = *piano.pool().voice(0).engine;
  // The right buffer is empty, so the common length is 0 and render returns before it moves the
  // gain or any voice.
  std::vector<float> left(64, 0.0f), right;
  piano.render(left, right);
  EXPECT_EQ(piano.output_gain(), piano.gain_target());
  EXPECT_EQ(piano.pool().voice(0).engine->a_sin, before.a_sin);
  EXPECT_EQ(piano.pool().voice(0).engine->noise_frame, 0u);
  for (float x : left) EXPECT_EQ(x, 0.0f);
}

TEST(PianoInstrument, RenderAddsEveryVoiceInSlotOrderBitForBit) {
  // The reference follows the render algorithm frame by frame: per frame the
  // sounding slots in order, each adding its engine's scalar frame (scaled
  // by its stop gain while it fades) to a sum begun at 0, then the smoothed
  // gain. It drives a second instrument with the same events, so that the
  // slots match, and never calls its render.
  PianoModel model;
  model.damper_ms = 60.0f;  // releases end voices inside the blocks
  for (PartialKernel kernel :
       {PartialKernel::Scalar, PartialKernel::Sse2, PartialKernel::Avx2, PartialKernel::Avx512}) {
    if (!partial_kernel_available(kernel)) continue;
    PianoInstrument piano(kRate, 24, model);
    PianoInstrument reference(kRate, 24, model);
    // The pool is read-only here, but a const unique_ptr still gives a writable engine. The
    // reference needs no such setting, as it names the scalar kernel in each next_frame call.
    for (std::size_t slot = 0; slot < piano.pool().size(); ++slot) piano.pool().voice(slot).engine->kernel = kernel;
    // The fade gain is tracked here because PianoVoice::render, which would move the voice's own
    // stop_gain, is not called on the reference.
    std::vector<float> stop_gain(reference.pool().size(), 1.0f);
    float gain = reference.output_gain();

    // Each event must reach both instruments in the same order, or the pools could choose
    // different slots and the sums would be added in another order.
    const auto both = [&](auto&& event) {
      event(piano);
      event(reference);
    };
    const auto render = [&](std::size_t frames) {
      std::vector<float> left(frames, 0.5f), right(frames, -0.5f);
      piano.render(left, right);
      for (std::size_t i = 0; i < frames; ++i) {
        float sum_left = 0.0f, sum_right = 0.0f;
        for (std::size_t slot = 0; slot < reference.pool().size(); ++slot) {
          const PianoVoice& voice = reference.pool().voice(slot);
          if (!voice.engine->active) continue;
          StereoFrame frame = voice.engine->next_frame(PartialKernel::Scalar);
          if (voice.stopping) {
            frame.left *= stop_gain[slot];
            frame.right *= stop_gain[slot];
            stop_gain[slot] *= voice.stop_decay;
            // The reset makes the engine inactive, so the slot is skipped from the next frame on.
            // Nothing is struck after the fade in this sequence, so neither the stopping flag nor
            // the local gain has to be put back.
            if (stop_gain[slot] < 0.001f) voice.engine->hard_reset();
          }
          sum_left += frame.left;
          sum_right += frame.right;
        }
        // The gain moves before it scales the frame, as in the instrument's render; the other
        // order would be one frame late.
        gain += (reference.gain_target() - gain) * reference.gain_coefficient();
        // Comparing bits is stricter than comparing floats, which would take -0 and +0 as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(0.5f + sum_left * gain))
            << int(kernel) << " frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(-0.5f + sum_right * gain));
      }
    };

    // Nine, then seventeen voices of mixed ages and partial counts; some
    // released, a soft one, a stolen slot, and at the end the stop fade.
    for (std::uint8_t key : Keys{36, 40, 43, 48, 52, 55, 60, 64, 67}) both([&](auto& p) { p.note(key, 0.0f, 0.8f); });
    render(700);
    for (std::uint8_t key : Keys{72, 76, 79, 84, 88, 96, 103, 110}) both([&](auto& p) { p.note(key, 7.0f, 0.6f); });
    both([&](auto& p) { p.note(38, -20.0f, 0.01f); });
    // 513 frames make two full chunks of 256 and a last chunk of one frame.
    render(513);
    for (std::uint8_t key : Keys{40, 52, 64, 88}) both([&](auto& p) { p.note(key, 0.0f, 0.0f); });
    render(1000);
    render(4000);
    both([&](auto& p) { p.note(45, 0.0f, 1.0f); });
    render(300);
    both([&](auto& p) { p.all_notes_off(true); });
    // 100 frames stop inside the 144-frame fade; the next render then covers its end and the
    // silent frames after it in one call.
    render(100);
    ASSERT_GT(piano.pool().sounding_count(), 0u);
    render(200);
    EXPECT_EQ(piano.pool().sounding_count(), 0u);
  }
}

TEST(PianoInstrument, RealTimeCallsNeitherAllocateNorFree) {
  auto piano = PianoInstrument::build(kRate, 24);
  std::vector<float> left(1000, 0.0f), right(1000, 0.0f);
  // Opened after the instrument and the buffers are built, since those may allocate.
  base::testing::AllocationScope scope;
  piano.render(left, right);  // silent render
  piano.set_sustain(true);
  // Keys 30 to 88 in steps of 2 are 30 notes for 24 slots, so at least six have to steal.
  for (std::uint8_t key = 30; key < 90; key = static_cast<std::uint8_t>(key + 2))
    piano.note(key, 5.0f, 0.7f);  // steals
  piano.render(left, right);
  for (std::uint8_t key = 30; key < 90; key = static_cast<std::uint8_t>(key + 4)) piano.note(key, 0.0f, 0.0f);
  piano.set_sustain(false);
  piano.render(left, right);
  piano.all_notes_off(false);
  piano.render(left, right);
  piano.all_notes_off(true);
  piano.render(left, right);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

TEST(PianoInstrument, TheContractBlockIsTheAddedRenderAndResetSilencesAtOnce) {
  auto piano = PianoInstrument::build(kRate, 24);
  auto twin = PianoInstrument::build(kRate, 24);
  for (PianoInstrument* p : {&piano, &twin}) {
    p->set_sustain(true);
    for (std::uint8_t key : Keys{40, 52, 64, 71}) p->note(key, 0.0f, 0.8f);
  }
  // The contract render must replace the 9.0 in its buffers, while the twin's render adds and so
  // needs zeros to start from.
  std::vector<float> left(700, 9.0f), right(700, 9.0f), twin_left(700, 0.0f), twin_right(700, 0.0f);
  base::testing::AllocationScope scope;
  piano.render(dsp::StereoBlock{left, right});
  twin.render(twin_left, twin_right);
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(twin_left[i])) << i;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(twin_right[i])) << i;
  }
  // Called with the pedal and four keys down, to show that reset lifts them all as well as
  // silencing the voices.
  piano.reset();
  EXPECT_EQ(piano.pool().sounding_count(), 0u);
  EXPECT_FALSE(piano.sustain());
  EXPECT_FALSE(piano.key_down(40));
  piano.render(dsp::StereoBlock{left, right});
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
  // A reset piano plays again as built.
  piano.note(60, 0.0f, 0.8f);
  piano.render(dsp::StereoBlock{left, right});
  EXPECT_EQ(piano.pool().sounding_count(), 1u);
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

TEST(PianoInstrument, LoudChordsSumPastFullScaleUnclipped) {
  const auto peak_at = [](float output_gain) {
    PianoModel loud;
    loud.output_gain = output_gain;
    loud.hammer_hardness = 1.0f;
    loud.brightness = 1.0f;
    PianoInstrument piano(kRate, 64, loud);
    // Keys 21 to 84 are 64 notes for 64 slots, so all of them sound together and none is stolen.
    for (std::uint8_t key = 21; key < 85; ++key) piano.note(key, 0.0f, 1.0f);
    std::vector<float> left(4800, 0.0f), right(4800, 0.0f);
    piano.render(left, right);
    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) {
      EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
      peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    }
    return peak;
  };
  // Both runs strike the same notes and start with the gain on its target, so the peaks should
  // differ by the factor 4 alone.
  const float quiet = peak_at(1.0f);
  const float loud = peak_at(4.0f);
  EXPECT_GT(loud, 1.0f);
  // The level scales the whole sum: nothing is cut at full scale.
  EXPECT_NEAR(loud / quiet, 4.0f, 1e-3f);
}

}  // namespace
}  // namespace qz::synth
