/*
 * Opens the device stream of one output and supplies the callbacks it runs. The opening picks
 * device and configuration, builds the renderer between two start-up announcements, places the
 * render state in a shared cell, then builds and starts the stream. The first data callback to
 * claim the cell owns the state from then on. Stream errors travel the other way as a small atomic
 * code that is turned into text only when read.
 */
#include "audio-output/output/stream.hpp"

#include <utility>

namespace qz::audio_output {

// Relaxed order is enough, since the code stands alone and guards no other data. No fault, or an
// unknown code, gives nullopt.
std::optional<std::string> OutputFault::message() const {
  switch (code.load(std::memory_order_relaxed)) {
    case kDeviceGone: return "audio output device is no longer available";
    case kBackend: return "audio output backend reported a stream error";
    default: return std::nullopt;
  }
}

namespace output {

// Only stores a number, with no text built or memory allocated in the error callback. A later
// error overwrites an earlier one.
void record_stream_fault(OutputFault& fault, const platform::audio::StreamError& error) noexcept {
  switch (error.kind) {
    case platform::audio::StreamErrorKind::DeviceNotAvailable:
      fault.code.store(OutputFault::kDeviceGone, std::memory_order_relaxed);
      return;
    case platform::audio::StreamErrorKind::Backend:
      fault.code.store(OutputFault::kBackend, std::memory_order_relaxed);
      return;
  }
}

void DataCallback::operator()(std::span<float> out) noexcept {
  if (!state_) {
    std::uint8_t expected = 0;
    // Only the callback that changes the flag from 0 to 1 may touch the cell's pointer. The flag
    // is never set back, so any other callback on this cell keeps playing silence.
    if (cell_->claimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
      state_ = std::move(cell_->state);
  }
  if (!state_) {
    std::fill(out.begin(), out.end(), buffer::silence<float>());
    return;
  }
  buffer::fill_device_buffer(out, *state_);
}

Result<platform::audio::OutputStream, OutputError> open_typed_stream(const platform::audio::Device& device,
                                                                     const platform::audio::StreamSettings& settings,
                                                                     platform::audio::SampleFormat format,
                                                                     std::shared_ptr<RendererCell> cell,
                                                                     std::shared_ptr<OutputFault> fault) {
  // The platform layer delivers binary32 buffers only; the conversions of
  // the other formats stay with the buffer filling.
  if (format != platform::audio::SampleFormat::f32) {
    return std::unexpected(error::Stream{"sample format not supported by the platform layer"});
  }
  // DataCallback is move-only because of its unique_ptr. Holding it by shared pointer keeps the
  // lambda copyable, and all copies use the same render state.
  auto callback = std::make_shared<DataCallback>(std::move(cell));
  auto stream = platform::audio::OutputStream::build(
      device, settings, [callback](std::span<float> out) { (*callback)(out); },
      [fault = std::move(fault)](const platform::audio::StreamError& e) { record_stream_fault(*fault, e); });
  if (!stream) return std::unexpected(error::Stream{std::move(stream.error())});
  return std::move(*stream);
}

Result<OpenedOutput, OutputError> open_output_stream(const OutputConfig& config, RenderSetup setup,
                                                     std::shared_ptr<OutputFault> fault,
                                                     Sender<StartupMessage>& startup) {
  auto device = device::find_output_device(config.device_name);
  if (!device) return std::unexpected(std::move(device.error()));
  std::string name = "default";
  // The device's own name comes first, then the configured one, and "default" if there is neither.
  if (auto own = device->name()) {
    name = std::move(*own);
  } else if (config.device_name) {
    name = *config.device_name;
  }
  auto chosen = device::choose_output_config(*device, config.sample_rate);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::uint32_t frames = device::buffer_frames(config.buffer_frames, chosen->buffer);
  const std::uint16_t channels = chosen->channels == 0 ? std::uint16_t{1} : chosen->channels;
  const std::uint32_t rate = chosen->sample_rate;

  // Building the instruments' state may take a while on a slow machine:
  // it does not count against the start-up limit.
  if (!startup.send(startup::SuspendDeadline{})) return std::unexpected(error::Stream{std::string(kNotAwaited)});
  player::OutputRenderer::Made made = player::OutputRenderer::make(setup.role, rate);
  made.renderer.attach_device(player::DeviceSetup{std::move(setup.insert_mailbox), setup.level, setup.meter});
  made.link.default_sound = setup.role != player::InstrumentRole::drums;
  (void)setup.link_sender.send(std::move(made.link));
  if (!startup.send(startup::ResumeDeadline{})) return std::unexpected(error::Stream{std::string(kNotAwaited)});

  auto cell = std::make_shared<RendererCell>();
  // The state has to be in the cell before the stream starts, or the first callback would claim an
  // empty cell and stay silent for good. With 256 frames, both vectors hold 256 zeros.
  cell->state = std::make_unique<buffer::DeviceRenderState>(buffer::DeviceRenderState{
      std::move(made.renderer), buffer::DeviceFields{std::vector<float>(frames, 0.0F), std::vector<float>(frames, 0.0F),
                                                     channels, frames, config.realtime ? 1U : 0U, frames, rate}});

  platform::audio::StreamSettings settings{channels, rate, frames};
  // Cell and fault are passed as copies of the shared pointers, so both are still there for a
  // second attempt.
  auto stream = open_typed_stream(*device, settings, chosen->format, cell, fault);
  if (!stream) {
    // Without a size the choice is left to the platform. Any failure leads here: an unsupported
    // format fails twice, and both messages end up in the error.
    settings.buffer_frames = std::nullopt;
    auto second = open_typed_stream(*device, settings, chosen->format, cell, fault);
    if (!second) {
      return std::unexpected(error::Stream{"output stream failed with fixed buffer (" + message(stream.error()) +
                                           "); default buffer also failed: " + message(second.error())});
    }
    stream = std::move(second);
  }
  // On failure the stream is destroyed on return, and the render state goes with its last owner.
  if (auto started = stream->start(); !started) {
    return std::unexpected(error::Stream{"could not start the output stream: " + started.error()});
  }
  return OpenedOutput{std::move(*stream), OutputInfo{std::move(name), rate, frames, channels}};
}

}  // namespace output
}  // namespace qz::audio_output
