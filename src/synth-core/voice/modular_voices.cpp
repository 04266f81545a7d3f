/*
 * Turns key, pedal and stop events into voice starts and releases, and renders the result, for a
 * program played either by a pool of voices or by one monophonic voice. `ModularVoices` holds one
 * of the two forms and hands each call to it. In the monophonic form, events first change the list
 * of held notes, then `select_and_apply` picks the note to sound and starts or releases the voice.
 * The overlap has to be read before the list changes. The checkpoint and cold frame copies work
 * only between banks of the same mode and size whose voices are twins.
 */
#include "synth-core/voice/modular_voices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "base/check.hpp"

namespace qz::synth {

// ---- held notes --------------------------------------------------------------

bool HeldNotes::push(std::uint8_t identity, const VoiceNote& note) noexcept {
  // An identity has at most one entry, and the entries stay in order of pressing: pressing a
  // listed key again moves it to the end. With 60, 64, 67 listed, a new 60 gives 64, 67, 60.
  // Taking the old entry out first also frees its slot, so a repeated key is accepted even by a
  // full list.
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].identity != identity) continue;
    std::copy(entries.begin() + static_cast<std::ptrdiff_t>(i + 1),
              entries.begin() + static_cast<std::ptrdiff_t>(count), entries.begin() + static_cast<std::ptrdiff_t>(i));
    --count;
    break;
  }
  if (count == kCapacity) return false;
  entries[count++] = HeldNote{note, identity, true};
  return true;
}

// Under the pedal the entry stays, marked as up, until `prune`; without it the entry goes at once.
// The result says whether the identity was listed, so it is true even when the key was already up.
bool HeldNotes::release(std::uint8_t identity, bool pedal) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].identity != identity) continue;
    if (entries[i].down) {
      entries[i].down = false;
      if (!pedal) {
        std::copy(entries.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  entries.begin() + static_cast<std::ptrdiff_t>(count),
                  entries.begin() + static_cast<std::ptrdiff_t>(i));
        --count;
      }
    }
    return true;
  }
  return false;
}

void HeldNotes::prune() noexcept {
  // `remove_if` keeps the order of the remaining entries, which `NotePriority::last` depends on.
  const auto end = std::remove_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
                                  [](const HeldNote& e) { return !e.down; });
  count = static_cast<std::size_t>(end - entries.begin());
}

// The pointer leads into the entry array, so the next `push`, `release` or `prune` may put another
// note under it.
const HeldNote* HeldNotes::find(std::uint8_t identity) const noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].identity == identity) return &entries[i];
  }
  return nullptr;
}

const HeldNote* HeldNotes::select(NotePriority priority) const noexcept {
  // Keys still down win over notes that only the pedal holds; the latter are considered when no
  // key is down. With 60 down and 67 up but sustained, `highest_key` gives 60.
  const bool any_down = std::any_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
                                    [](const HeldNote& e) { return e.down; });
  const HeldNote* best = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const HeldNote& e = entries[i];
    if (any_down && !e.down) continue;
    bool take = best == nullptr;
    if (!take) {
      switch (priority) {
        // Every later candidate replaces the earlier one, so the walk ends on the newest press.
        case NotePriority::last: take = true; break;
        case NotePriority::highest_key: take = e.note.key >= best->note.key; break;
        case NotePriority::lowest_key: take = e.note.key <= best->note.key; break;
      }
    }
    if (take) best = &e;
  }
  return best;
}

// ---- monophonic voice ----------------------------------------------------------

namespace {

// An invalid glide replaces the whole configuration, the priority and legato settings included,
// not just the glide.
MonoConfig with_fallback(MonoConfig config) noexcept {
  if (Glide::validate(config.glide)) return config;
  return MonoConfig{NotePriority::last, true, LegatoVelocity::keep_initial, GlideApplication::overlap_only,
                    Glide::off()};
}

std::uint8_t velocity_byte(float velocity) noexcept {
  // A velocity that is not finite counts as 0, because `clamp` would let a NaN through to the
  // integer conversion.
  const float v = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(std::round(v * 127.0f));
}

}  // namespace

MonoVoiceState::MonoVoiceState(ModularVoice voice, MonoConfig config)
    : voice_(std::move(voice)), config_(with_fallback(config)) {
  voice_.configure_glide(config_);
}

// True while the gate is on, no stop fade runs and the current note is still listed. A note held
// by the pedal alone counts too, since `find` ignores whether the key is down.
bool MonoVoiceState::overlap() const noexcept {
  return voice_.held() && current_.has_value() && held_.find(*current_) != nullptr;
}

void MonoVoiceState::note(std::uint8_t key, float cents, float velocity) noexcept {
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  // A velocity that rounds to 0 of 127 is a note off: 0.003 gives 0.381 and so 0, while 0.004
  // gives 0.508 and so 1.
  if (velocity_byte(velocity) == 0) {
    note_off(k);
    return;
  }
  // Taken before the push: if the current key had left the list and is now pressed again,
  // `overlap` would find the new entry and take a fresh note for an overlapping one.
  const bool overlapped = overlap();
  // A full list drops the new note entirely, and the sounding one goes on.
  if (!held_.push(k, VoiceNote{0, {}, cents, velocity, k})) return;
  select_and_apply(k, overlapped);
}

void MonoVoiceState::note_off(std::uint8_t key) noexcept {
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  // Taken before the release, which may remove the current note; read afterwards, a return to an
  // older held key would no longer count as overlapping and would lose its legato.
  const bool overlapped = overlap();
  // The selection can move even under the pedal: with 60 and 64 down and 64 sounding, letting go
  // of 64 leaves 60 as the only key down, and the voice moves there.
  if (held_.release(k, pedal_)) select_and_apply(std::nullopt, overlapped);
}

void MonoVoiceState::set_sustain(bool down) noexcept {
  if (down == pedal_) return;
  pedal_ = down;
  if (down) return;
  // As in `note_off`, read before `prune` can remove the current note.
  const bool overlapped = overlap();
  held_.prune();
  select_and_apply(std::nullopt, overlapped);
}

void MonoVoiceState::all_notes_off() noexcept {
  held_.clear();
  pedal_ = false;
  // A voice already in its release is not held, so it is not released a second time.
  if (voice_.held()) voice_.release();
}

void MonoVoiceState::stop_all() noexcept {
  held_.clear();
  pedal_ = false;
  // Tests `sounding` rather than `held`, so a voice in its release tail is faded out as well.
  if (voice_.sounding()) voice_.stop();
}

void MonoVoiceState::select_and_apply(std::optional<std::uint8_t> trigger, bool overlapped) noexcept {
  const HeldNote* selected = held_.select(config_.priority);
  if (selected == nullptr) {
    if (voice_.held()) voice_.release();
    return;
  }
  const bool same = current_.has_value() && *current_ == selected->identity;
  // When the selection stays on the current note, only a new press of that same key restarts it. A
  // press that loses on priority, or the release of another key, leaves the voice alone.
  if (same && trigger != selected->identity) return;
  const bool legato = config_.legato && overlapped;
  // The overlap bit is set even when legato is off, since the glide needs it for a full start too.
  // Legato implies overlap, so an overlapping legato note that keeps its velocity carries all
  // three flags: 1 + 256 + 65536 = 65793.
  std::uint32_t flags = 0;
  if (legato) flags |= kLegatoRetrigger;
  if (overlapped) flags |= kOverlappingNote;
  if (legato && config_.velocity == LegatoVelocity::keep_initial) flags |= kKeepVelocity;
  lifecycle::start_voice(voice_, selected->note, flags);
  current_ = selected->identity;
  sounding_key_ = selected->note.key;
}

void MonoVoiceState::copy_from(const MonoVoiceState& source) noexcept {
  // The checked expression does the copying itself, so it must not be dropped along with the
  // check. It comes first so that nothing else is overwritten when the voices are not twins.
  QZ_CHECK(state_copy::copy_voice_state(voice_, source.voice_), "all voices admitted before copying any state");
  config_ = source.config_;
  current_ = source.current_;
  held_ = source.held_;
  pedal_ = source.pedal_;
  sounding_key_ = source.sounding_key_;
}

// ---- checkpoints -----------------------------------------------------------------

bool state_copy::copy_voice_state(ModularVoice& destination, const ModularVoice& source) noexcept {
  // A refused copy leaves the destination untouched.
  if (!destination.twin_of(source)) return false;
  destination.copy_state_from(source);
  return true;
}

// Compares mode, voice count and the twin relation slot by slot; the notes being played play no
// part.
bool ModularVoices::same_topology(const ModularVoices& a, const ModularVoices& b) noexcept {
  if (a.monophonic() != b.monophonic()) return false;
  if (a.monophonic()) return a.mono()->voice().twin_of(b.mono()->voice());
  const Pool& p = *a.pool();
  const Pool& q = *b.pool();
  if (p.size() != q.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!p.voice(i).twin_of(q.voice(i))) return false;
  }
  return true;
}

void ModularVoices::copy_checkpoint(ModularVoices& destination, const ModularVoices& source) noexcept {
  QZ_CHECK(destination.monophonic() == source.monophonic(), "checkpoint bank modes must match");
  if (source.monophonic()) {
    std::get<std::unique_ptr<MonoVoiceState>>(destination.form_)->copy_from(*source.mono());
    return;
  }
  Pool& to = std::get<Pool>(destination.form_);
  const Pool& from = *source.pool();
  QZ_CHECK(to.size() == from.size(), "checkpoint voice counts must match");
  // Every voice is checked before the first one is written, so a mismatch in a late slot cannot
  // leave the bank half copied.
  for (std::size_t i = 0; i < from.size(); ++i) {
    QZ_CHECK(to.voice(i).twin_of(from.voice(i)), "all voices admitted before copying any state");
  }
  for (std::size_t i = 0; i < from.size(); ++i) to.voice(i).copy_state_from(from.voice(i));
  to.copy_bookkeeping_from(from);
}

// Copies the full state of sounding voices only, and for silent ones at most the transport, which
// keeps the cost down to what a frame can change. The flags record which twin voices were filled
// and must reach `restore_cold_frame` unaltered. Held notes, pedal and pool bookkeeping are not
// saved.
void ModularVoices::save_cold_frame(const ModularVoices& owner, ModularVoices& twin, std::span<bool> sounding,
                                    bool transport) noexcept {
  QZ_CHECK(owner.monophonic() == twin.monophonic(), "cold frame twins retain one bank topology");
  if (owner.monophonic()) {
    const ModularVoice& from = owner.mono()->voice();
    ModularVoice& to = std::get<std::unique_ptr<MonoVoiceState>>(twin.form_)->voice();
    QZ_CHECK(!sounding.empty(), "cold frame sounding flags");
    sounding[0] = from.sounding();
    if (sounding[0]) {
      QZ_CHECK(state_copy::copy_voice_state(to, from), "private frame twins retain exact resources");
    } else if (transport) {
      to.copy_transport_from(from);
    }
    return;
  }
  const Pool& from = *owner.pool();
  Pool& to = std::get<Pool>(twin.form_);
  QZ_CHECK(from.size() == to.size(), "cold frame voice counts");
  QZ_CHECK(sounding.size() >= from.size(), "cold frame sounding flags");
  for (std::size_t i = 0; i < from.size(); ++i) {
    sounding[i] = from.voice(i).sounding();
    if (sounding[i]) {
      QZ_CHECK(state_copy::copy_voice_state(to.voice(i), from.voice(i)), "private frame twins retain exact resources");
    } else if (transport) {
      to.voice(i).copy_transport_from(from.voice(i));
    }
  }
}

void ModularVoices::restore_cold_frame(ModularVoices& owner, const ModularVoices& twin, std::span<const bool> sounding,
                                       bool transport) noexcept {
  QZ_CHECK(owner.monophonic() == twin.monophonic(), "cold frame twins retain one bank topology");
  if (owner.monophonic()) {
    ModularVoice& to = std::get<std::unique_ptr<MonoVoiceState>>(owner.form_)->voice();
    const ModularVoice& from = twin.mono()->voice();
    QZ_CHECK(!sounding.empty(), "cold frame sounding flags");
    // Goes by the saved flag, not by whether the owner sounds now: the frame may have ended the
    // voice, and a twin whose flag is false still holds some older state.
    if (sounding[0]) {
      QZ_CHECK(state_copy::copy_voice_state(to, from), "private frame twins retain exact resources");
    } else if (transport) {
      to.copy_transport_from(from);
    }
    return;
  }
  Pool& to = std::get<Pool>(owner.form_);
  const Pool& from = *twin.pool();
  QZ_CHECK(from.size() == to.size(), "cold frame voice counts");
  QZ_CHECK(sounding.size() >= from.size(), "cold frame sounding flags");
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (sounding[i]) {
      // `transport` should have the value given when saving; otherwise a silent voice would
      // receive a position the twin never took from this frame.
      QZ_CHECK(state_copy::copy_voice_state(to.voice(i), from.voice(i)), "private frame twins retain exact resources");
    } else if (transport) {
      to.voice(i).copy_transport_from(from.voice(i));
    }
  }
}

// ---- the engine ----------------------------------------------------------------

ModularVoices ModularVoices::make(const Program& program, float sample_rate, std::uint64_t polyphony,
                                  std::span<const modular::parameters::ParameterValues> resolved,
                                  const VoiceStoragePlan& plan) {
  const DocumentCopy& document = program.record().document;
  // A monophonic program gets a single voice with index 0, whatever `polyphony` asks for.
  if (document.play_mode.monophonic) {
    return ModularVoices(std::make_unique<MonoVoiceState>(ModularVoice::make(program, sample_rate, 0, resolved, plan),
                                                          *document.play_mode.monophonic));
  }
  const VoicePoolLayout layout = VoicePoolLayout::for_voices<ModularVoice>(polyphony);
  std::vector<ModularVoice> voices;
  voices.reserve(layout.voices.count);
  for (std::uint64_t i = 0; i < layout.voices.count; ++i) {
    // Each voice is built with its own slot number as voice index, from the same program and plan,
    // which is also what group rendering requires.
    voices.push_back(ModularVoice::make(program, sample_rate, i, resolved, plan));
  }
  return ModularVoices(Pool(std::move(voices), layout));
}

void ModularVoices::note(std::uint8_t key, float cents, float velocity) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    pool->note_on(key, cents, velocity);
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->note(key, cents, velocity);
  }
}

void ModularVoices::note_off(std::uint8_t key) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    pool->release_newest(key);
  } else {
    // `MonoVoiceState::note` lists keys clamped to 127, so a release needs the same clamp to find
    // its entry: a press of 200 is listed as 127.
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->note_off(std::min<std::uint8_t>(key, 127));
  }
}

void ModularVoices::set_sustain(bool down) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    pool->set_hold(down);
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->set_sustain(down);
  }
}

void ModularVoices::all_notes_off() noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    pool->release_all();
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->all_notes_off();
  }
}

void ModularVoices::stop_all() noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    pool->stop_all();
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->stop_all();
  }
}

void ModularVoices::render(std::span<float> left, std::span<float> right) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    // The pool's render, sounding voices in slot order, with each run of
    // consecutive voices that group rendered as groups.
    const std::size_t n = std::min(left.size(), right.size());
    std::array<ModularVoice*, ModularVoice::kGroupVoices> group{};
    std::size_t count = 0;
    // Renders the collected voices and empties the group; a lone voice takes the ordinary path,
    // and an empty group does nothing.
    const auto flush = [&] {
      if (count == 1) group[0]->render(left.first(n), right.first(n));
      if (count > 1) ModularVoice::render_group(std::span(group).first(count), left.first(n), right.first(n));
      count = 0;
    };
    for (std::size_t i = 0; i < pool->size(); ++i) {
      ModularVoice& v = pool->voice(i);
      if (!v.sounding()) continue;
      if (!v.groups()) {
        // The waiting group goes first so that voices are added in slot order, since the order of
        // float additions affects rounding. If slots 0, 1 and 3 group and 2 does not, the calls
        // are a group of 0 and 1, then 2, then 3 alone.
        flush();
        v.render(left.first(n), right.first(n));
        continue;
      }
      group[count++] = &v;
      // Flushing a full group keeps the next index inside the array; nine grouping voices in a row
      // give a group of eight and a single one.
      if (count == group.size()) flush();
    }
    flush();
    return;
  }
  ModularVoice& voice = std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice();
  const std::size_t n = std::min(left.size(), right.size());
  if (voice.sounding()) voice.render(left.first(n), right.first(n));
}

// Gives a number of voices, not just yes or no; the monophonic form gives 0 or 1.
std::size_t ModularVoices::any_sounding() const noexcept {
  if (const auto* pool = std::get_if<Pool>(&form_)) return pool->sounding_count();
  return std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice().sounding() ? 1 : 0;
}

void ModularVoices::set_transport(const TransportClock& clock) noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    // Silent voices get the clock too, so that a note started later begins at the current
    // position.
    for (std::size_t i = 0; i < pool->size(); ++i) pool->voice(i).set_transport(clock);
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice().set_transport(clock);
  }
}

// Resets the voices only; the list of held notes, the pedal and the pool's bookkeeping stay as
// they are.
void ModularVoices::reset_all() noexcept {
  if (auto* pool = std::get_if<Pool>(&form_)) {
    for (std::size_t i = 0; i < pool->size(); ++i) pool->voice(i).restart_nodes();
  } else {
    std::get<std::unique_ptr<MonoVoiceState>>(form_)->voice().restart_nodes();
  }
}

const ModularVoices::Pool* ModularVoices::pool() const noexcept { return std::get_if<Pool>(&form_); }

// Null when the bank holds a pool, just as `pool` is null for a monophonic one, so check the mode
// before using the pointer.
const MonoVoiceState* ModularVoices::mono() const noexcept {
  const auto* m = std::get_if<std::unique_ptr<MonoVoiceState>>(&form_);
  return m ? m->get() : nullptr;
}

}  // namespace qz::synth
