#pragma once
// Polyphonic voice pool: a fixed set of voice slots, created when the
// instrument is built, and the per-slot bookkeeping that note-on, note-off,
// the sustain pedal, all-notes-off and panic stop need.
//
// Owned by one instrument and used only by the thread that renders it; no
// operation after construction allocates, locks or fails. Per-slot arrays
// (keys, age stamps, key-down flags) are parallel to the voices and never
// change length, so note events scan them without touching voice state.
//
// Slot choice for a note-on: the newest sounding voice of the same key, else
// the free slot whose last note is oldest, else the oldest releasing voice,
// else the oldest voice. A voice is stolen only when no slot is free.

#include "base/check.hpp"
#include "dsp-core/memory/storage_size.hpp"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qz::synth {

inline constexpr std::size_t kMaxPoolVoices = 64;

// What a pool needs of its voice type.
template <class V>
concept PoolVoice = requires(V& voice, const V& cvoice, std::uint8_t key, float value, std::span<float> buffer) {
  { cvoice.sounding() } -> std::same_as<bool>;  // produces or may still produce sound
  { cvoice.held() } -> std::same_as<bool>;      // sounding, not releasing, not stopping
  voice.start(key, value, value);               // key, pitch offset in cents, velocity
  voice.release();
  voice.stop();
  voice.render(buffer, buffer);  // adds into left and right
};

// Element count and byte size of each array of a pool, computed before the
// pool is built.
struct VoicePoolLayout {
  struct Array {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const Array&, const Array&) = default;
  };
  Array voices;
  Array keys;
  Array age_stamps;
  Array key_down;

  // Polyphony 0 becomes 1 and anything above the pool limit becomes the limit.
  template <class Voice>
  static VoicePoolLayout for_voices(std::uint64_t polyphony) noexcept {
    const std::uint64_t n = std::clamp<std::uint64_t>(polyphony, 1, static_cast<std::uint64_t>(kMaxPoolVoices));
    return {
        {n, n * sizeof(Voice)}, {n, n * sizeof(std::uint8_t)}, {n, n * sizeof(std::uint64_t)}, {n, n * sizeof(bool)}};
  }

  friend bool operator==(const VoicePoolLayout&, const VoicePoolLayout&) = default;
};

template <PoolVoice Voice>
class VoicePool {
 public:
  // `voices` are created by the caller; their number must match the layout,
  // whose counts size every bookkeeping array.
  VoicePool(std::vector<Voice> voices, const VoicePoolLayout& layout) : voices_(std::move(voices)) {
    const std::uint64_t n = voices_.size();
    // Build invariants: input never reaches these.
    QZ_CHECK(n <= kMaxPoolVoices, "voice pool holds at most 64 voices");
    QZ_CHECK(layout.voices.count == n && layout.keys.count == n && layout.age_stamps.count == n &&
                 layout.key_down.count == n,
             "voice pool layout matches its voice count");
    if (n > 0) {
      keys_ = std::make_unique<std::uint8_t[]>(n);
      age_stamps_ = std::make_unique<std::uint64_t[]>(n);
      key_down_ = std::make_unique<bool[]>(n);
    }
  }

  // Total bytes and allocations of the layout's arrays (empty arrays cost
  // neither).
  [[nodiscard]] static std::expected<dsp::StorageSize, dsp::StorageLayoutError> storage_footprint(
      const VoicePoolLayout& layout) noexcept {
    dsp::StorageSize total;
    for (const auto& array : {layout.voices, layout.keys, layout.age_stamps, layout.key_down}) {
      const dsp::StorageSize part{array.bytes, array.bytes != 0 ? 1u : 0u};
      auto next = dsp::StorageSize::plus(total, part);
      if (!next) return next;
      total = *next;
    }
    return total;
  }

  std::size_t size() const noexcept { return voices_.size(); }
  Voice& voice(std::size_t slot) noexcept { return voices_[slot]; }
  const Voice& voice(std::size_t slot) const noexcept { return voices_[slot]; }
  std::uint8_t key(std::size_t slot) const noexcept { return keys_[slot]; }
  std::uint64_t age_stamp(std::size_t slot) const noexcept { return age_stamps_[slot]; }
  bool key_down(std::size_t slot) const noexcept { return key_down_[slot]; }
  std::uint64_t note_counter() const noexcept { return note_counter_; }
  bool pedal() const noexcept { return pedal_; }

  // One pass in slot order; strict stamp comparisons make the lowest index
  // win among equal stamps. Only a pool without slots yields none.
  [[nodiscard]] std::optional<std::size_t> choose_slot(std::uint8_t key) const noexcept {
    std::optional<std::size_t> same_key, free, releasing, oldest;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      const Voice& v = voices_[i];
      const std::uint64_t stamp = age_stamps_[i];
      if (!v.sounding()) {
        if (!free || stamp < age_stamps_[*free]) free = i;
        continue;
      }
      if (keys_[i] == key && (!same_key || stamp > age_stamps_[*same_key])) same_key = i;
      if (!v.held() && (!releasing || stamp < age_stamps_[*releasing])) releasing = i;
      if (!oldest || stamp < age_stamps_[*oldest]) oldest = i;
    }
    if (same_key) return same_key;
    if (free) return free;
    if (releasing) return releasing;
    return oldest;
  }

  void note_on(std::uint8_t key, float cents, float velocity) noexcept {
    const auto slot = choose_slot(key);
    if (!slot) return;
    ++note_counter_;
    age_stamps_[*slot] = note_counter_;
    keys_[*slot] = key;
    key_down_[*slot] = true;
    voices_[*slot].start(key, cents, velocity);
  }

  // Note-off of the modular instance: the newest held voice of the key.
  void release_newest(std::uint8_t key) noexcept {
    std::optional<std::size_t> newest;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (keys_[i] != key || !key_down_[i] || !voices_[i].held()) continue;
      if (!newest || age_stamps_[i] > age_stamps_[*newest]) newest = i;
    }
    if (!newest) return;
    key_down_[*newest] = false;
    if (!pedal_) voices_[*newest].release();
  }

  // Note-off of the piano instance: every held voice of the key.
  void release_key(std::uint8_t key) noexcept {
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (keys_[i] != key || !key_down_[i] || !voices_[i].held()) continue;
      key_down_[i] = false;
      if (!pedal_) voices_[i].release();
    }
  }

  // Sustain pedal of the modular instance; pedal up releases the voices whose
  // keys went up while it was down.
  void set_hold(bool down) noexcept {
    if (down == pedal_) return;
    pedal_ = down;
    if (down) return;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!key_down_[i] && voices_[i].held()) voices_[i].release();
    }
  }

  // All notes off: releasing and stopping voices are left as they are.
  void release_all() noexcept {
    pedal_ = false;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      key_down_[i] = false;
      if (voices_[i].held()) voices_[i].release();
    }
  }

  // Panic stop: every sounding voice, releasing ones included.
  void stop_all() noexcept {
    pedal_ = false;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      key_down_[i] = false;
      if (voices_[i].sounding()) voices_[i].stop();
    }
  }

  // Sounding voices add into the buffers over their common length; the pool
  // neither clears nor scales them.
  void render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    for (Voice& v : voices_) {
      if (v.sounding()) v.render(left.first(n), right.first(n));
    }
  }

  // The bookkeeping of a pool of the same size (the voices are the
  // caller's to copy).
  void copy_bookkeeping_from(const VoicePool& source) noexcept {
    QZ_CHECK(source.voices_.size() == voices_.size(), "checkpoint bookkeeping must match the voice count");
    std::copy_n(source.keys_.get(), voices_.size(), keys_.get());
    std::copy_n(source.age_stamps_.get(), voices_.size(), age_stamps_.get());
    std::copy_n(source.key_down_.get(), voices_.size(), key_down_.get());
    note_counter_ = source.note_counter_;
    pedal_ = source.pedal_;
  }

  std::size_t sounding_count() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.sounding(); }));
  }

 private:
  std::vector<Voice> voices_;
  std::unique_ptr<std::uint8_t[]> keys_;
  std::unique_ptr<std::uint64_t[]> age_stamps_;
  std::unique_ptr<bool[]> key_down_;
  std::uint64_t note_counter_ = 0;
  bool pedal_ = false;
};

}  // namespace qz::synth
