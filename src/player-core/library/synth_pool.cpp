#include "player-core/library/synth_pool.hpp"

#include <array>
#include <deque>
#include <mutex>
#include <utility>

namespace qz::player::library {
namespace {

struct Idle {
  const void* bank;
  std::int32_t sample_rate;
  std::uint32_t polyphony;
  std::unique_ptr<synth::SoundFontInstrument> instrument;
};

struct Shelf {
  std::mutex mutex;
  std::deque<Idle> idle;  // oldest first
  std::size_t made = 0;
};

Shelf& shelf() {
  static Shelf* const instance = new Shelf();  // outlives every static voice
  return *instance;
}

// FluidSynth renders whole 64-frame blocks and hands them out in parts: a
// silenced synthesizer may still hold the rest of a block rendered before.
constexpr std::size_t kFlushFrames = 128;

// A synthesizer back from a voice is made to look like a new one: no voice
// sounding and every channel on program 0 again.
void silence(synth::SoundFontInstrument& instrument) {
  synth::soundfont::notes_off(instrument, true);
  for (int channel = 0; channel < 16; ++channel) instrument.synth.program_change(channel, 0);
  std::array<float, kFlushFrames> left{};
  std::array<float, kFlushFrames> right{};
  synth::soundfont::render_stereo(instrument, left, right);
}

}  // namespace

Result<PooledSynthesizer, std::string> PooledSynthesizer::take(const synth::SoundFontBank& bank,
                                                               std::int32_t sample_rate, std::uint32_t polyphony) {
  const Key key{bank.get(), sample_rate, polyphony};
  {
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    for (auto it = s.idle.begin(); it != s.idle.end(); ++it) {
      if (it->bank == key.bank && it->sample_rate == sample_rate && it->polyphony == polyphony) {
        auto instrument = std::move(it->instrument);
        s.idle.erase(it);
        return PooledSynthesizer(key, std::move(instrument));
      }
    }
  }
  auto made = synth::soundfont::new_synthesizer(bank, sample_rate, polyphony);
  if (!made) return std::unexpected(synth::message(made.error()));
  {
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    ++s.made;
  }
  return PooledSynthesizer(key, std::make_unique<synth::SoundFontInstrument>(std::move(*made)));
}

PooledSynthesizer& PooledSynthesizer::operator=(PooledSynthesizer&& other) noexcept {
  if (this != &other) {
    give_back();
    key_ = other.key_;
    instrument_ = std::move(other.instrument_);
  }
  return *this;
}

PooledSynthesizer::~PooledSynthesizer() { give_back(); }

void PooledSynthesizer::give_back() noexcept {
  if (!instrument_) return;
  silence(*instrument_);
  std::unique_ptr<synth::SoundFontInstrument> evicted;
  {
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    s.idle.push_back(Idle{key_.bank, key_.sample_rate, key_.polyphony, std::move(instrument_)});
    if (s.idle.size() > kMaxIdleSynthesizers) {
      evicted = std::move(s.idle.front().instrument);
      s.idle.pop_front();
    }
  }
  // `evicted` is deleted outside the lock.
}

std::size_t PooledSynthesizer::made_count() {
  Shelf& s = shelf();
  std::lock_guard lock(s.mutex);
  return s.made;
}

std::size_t PooledSynthesizer::idle_count() {
  Shelf& s = shelf();
  std::lock_guard lock(s.mutex);
  return s.idle.size();
}

}  // namespace qz::player::library
