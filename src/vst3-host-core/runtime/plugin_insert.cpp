/*
 * Wraps one plug-in instance so that several threads can share it, with a single mutex around the
 * instance and two atomics, bypass and mix, that are read without it. The free functions follow
 * one pattern: take the lock, give up if the poisoned flag is set, then forward to the instance.
 * Rendering first tests bypass and mix, then processes the buffers in place and blends the dry
 * signal back in. The member render_mix is the player's entry and picks the waiting or the
 * non-waiting path for each block.
 */
#include "vst3-host-core/runtime/plugin_insert.hpp"

#include <algorithm>
#include <vector>

namespace qz::vst3_host {

namespace {

// Reported by latency and rendering when the lock is poisoned; the operations on preparation and
// state report poisoned_state instead.
Vst3HostError unavailable() { return Vst3HostError::plain(Vst3HostErrorKind::SharedProcessorUnavailable); }
Vst3HostError poisoned_state() { return Vst3HostError::state_encoding("plugin mutex poisoned"); }

// Reads both atomics without the lock, so a bypassed insert costs no contention. Relaxed order is
// enough because neither value guards other data.
bool skips(PluginInsert& insert) noexcept {
  const float mix = insert.mix().load(std::memory_order_relaxed);
  // A mix that is not a number does not skip.
  return insert.bypassed().load(std::memory_order_relaxed) || (mix <= 0.0F);
}

}  // namespace

// The instance must not be null: its factory class is copied here before ownership moves into the
// shared block. A new insert starts active and fully wet.
std::shared_ptr<PluginInsert> PluginInsert::create(std::unique_ptr<PluginInstance> instance) {
  std::shared_ptr<PluginInsert> insert(new PluginInsert);
  insert->class_ = instance->factory_class();
  insert->shared_ = std::make_shared<InsertShared>();
  insert->shared_->instance = std::move(instance);
  insert->bypassed_ = std::make_shared<std::atomic<bool>>(false);
  insert->mix_ = std::make_shared<std::atomic<float>>(1.0F);
  return insert;
}

void PluginInsert::poison() noexcept {
  // Waits for a running operation to end. The mutex is not recursive, so a thread already inside
  // one of the operations must not call this.
  std::lock_guard guard(shared_->lock);
  shared_->poisoned = true;
}

void insert::mix_wet_dry(std::span<float> wet_left, std::span<float> wet_right, std::span<const float> dry_left,
                         std::span<const float> dry_right, float mix) noexcept {
  const auto blend = [mix](std::span<float> wet, std::span<const float> dry) {
    const std::size_t n = std::min(wet.size(), dry.size());
    // With mix 0.25, a wet 0.8 and a dry 0.2 give 0.2 + 0.15 = 0.35. Samples past the shorter span
    // stay wet.
    for (std::size_t i = 0; i < n; ++i) wet[i] = wet[i] * mix + dry[i] * (1.0F - mix);
  };
  blend(wet_left, dry_left);
  blend(wet_right, dry_right);
}

HostTransport insert::host_transport(const player::PluginTransport& t) noexcept {
  HostTransport out;
  out.sample_rate = t.sample_rate;
  out.tempo = t.tempo;
  out.project_samples = t.position_samples;
  out.project_quarters = t.position_quarters;
  out.numerator = t.numerator;
  out.denominator = t.denominator;
  // The state is set to Playing or Stopped and not to None, so the instance uses this tempo and
  // position rather than its own default transport.
  out.state = t.playing ? TransportState::Playing : TransportState::Stopped;
  return out;
}

Result<void, Vst3HostError> lock_and_prepare(PluginInsert& insert, double sample_rate, std::uint64_t max_block) {
  auto& s = insert.shared();
  // Held for the whole preparation; a try_render_mix that arrives meanwhile returns Busy instead
  // of waiting.
  std::lock_guard guard(s.lock);
  if (s.poisoned) return std::unexpected(poisoned_state());
  return s.instance->prepare(sample_rate, max_block);
}

Result<EncodedState, Vst3HostError> save_state(PluginInsert& insert) {
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  if (s.poisoned) return std::unexpected(poisoned_state());
  return s.instance->encode_state();
}

ActivePreset active_preset(PluginInsert& insert) {
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  // The return type has no room for an error, so a poisoned lock yields a default value.
  if (s.poisoned) return {};
  return s.instance->active_preset();
}

std::vector<PresetEntry> presets(PluginInsert& insert) {
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  if (s.poisoned) return {};
  return s.instance->presets();
}

Result<ReplacementSource, Vst3HostError> capture_state(PluginInsert& insert) {
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  if (s.poisoned) return std::unexpected(poisoned_state());
  return s.instance->capture();
}

Result<std::uint32_t, Vst3HostError> latency_samples(PluginInsert& insert) {
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  if (s.poisoned) return std::unexpected(unavailable());
  return s.instance->latency_samples();
}

Result<RenderStatus, Vst3HostError> try_render_mix(PluginInsert& insert, std::span<float> left, std::span<float> right,
                                                   std::span<float> scratch_left, std::span<float> scratch_right,
                                                   const RenderDescription& block) noexcept {
  if (skips(insert)) return RenderStatus::Skipped;
  auto& s = insert.shared();
  // Only tries the lock, so the calling thread does not wait behind a long operation such as a
  // preparation or a state save. On Busy the buffers are untouched.
  std::unique_lock guard(s.lock, std::try_to_lock);
  if (!guard.owns_lock()) return RenderStatus::Busy;
  if (s.poisoned) return std::unexpected(unavailable());
  // Read again under the lock and used for the whole block, since the value may have changed after
  // skips looked at it.
  const float mix = insert.mix().load(std::memory_order_relaxed);
  const std::size_t n = std::min(left.size(), right.size());
  // Blending needs scratch for n samples on both sides; with less, the block is rendered without a
  // blend. A mix that is not a number fails the comparison too and counts as fully wet.
  if (scratch_left.size() >= n && scratch_right.size() >= n && mix < kFullyWetMix) {
    // The dry signal has to be saved first because render_stereo overwrites left and right.
    std::copy_n(left.begin(), n, scratch_left.begin());
    std::copy_n(right.begin(), n, scratch_right.begin());
    auto rendered = s.instance->render_stereo(left.first(n), right.first(n), block);
    if (!rendered) return std::unexpected(rendered.error());
    insert::mix_wet_dry(left.first(n), right.first(n), scratch_left.first(n), scratch_right.first(n), mix);
    return RenderStatus::Rendered;
  }
  auto rendered = s.instance->render_stereo(left.first(n), right.first(n), block);
  if (!rendered) return std::unexpected(rendered.error());
  return RenderStatus::Rendered;
}

Result<void, Vst3HostError> render_mix(PluginInsert& insert, std::span<float> left, std::span<float> right,
                                       const RenderDescription& block) {
  // A skipped block counts as success and leaves the buffers as they were.
  if (skips(insert)) return {};
  auto& s = insert.shared();
  std::lock_guard guard(s.lock);
  if (s.poisoned) return std::unexpected(unavailable());
  const float mix = insert.mix().load(std::memory_order_relaxed);
  const std::size_t n = std::min(left.size(), right.size());
  if (mix < kFullyWetMix) {
    // This path allocates its dry copies, which can throw, so the function is not noexcept and the
    // player entry catches.
    std::vector<float> dry_left(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<float> dry_right(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n));
    auto rendered = s.instance->render_stereo(left.first(n), right.first(n), block);
    if (!rendered) return rendered;
    insert::mix_wet_dry(left.first(n), right.first(n), dry_left, dry_right, mix);
    return {};
  }
  return s.instance->render_stereo(left.first(n), right.first(n), block);
}

std::optional<std::uint32_t> PluginInsert::latency_samples() {
  auto latency = vst3_host::latency_samples(*this);
  // The player only learns that the latency is unknown; the reason is dropped.
  if (!latency) return std::nullopt;
  return *latency;
}

player::PluginRender PluginInsert::render_mix(std::span<const player::PluginNoteEvent> events,
                                              const player::PluginTransport& transport, std::span<float> left,
                                              std::span<float> right, bool wait) noexcept {
  const RenderDescription block{events, {}, insert::host_transport(transport)};
  if (wait) {
    // The waiting path can throw from the lock or from the dry copies, and an exception leaving
    // this noexcept function would end the process.
    try {
      return vst3_host::render_mix(*this, left, right, block) ? player::PluginRender::Processed
                                                              : player::PluginRender::Failed;
    } catch (...) {
      return player::PluginRender::Failed;
    }
  }
  const auto status = try_render_mix(*this, left, right, {}, {}, block);
  if (!status) return player::PluginRender::Failed;
  // Busy and Skipped look the same to the player: both mean the buffers were not touched.
  return *status == RenderStatus::Rendered ? player::PluginRender::Processed : player::PluginRender::Skipped;
}

}  // namespace qz::vst3_host
