#include "platform/audio/audio.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace qz::platform::audio {

namespace {

// The newest diagnostic line of the sound libraries. A line that arrives
// while another is being stored or read is dropped: the libraries may call
// from their own threads, and a lost diagnostic costs less than a wait.
struct LibraryMessages {
  std::mutex lock;
  std::array<char, 512> text{};
};

LibraryMessages& library_messages() {
  static LibraryMessages messages;
  return messages;
}

void keep_library_message(const char* text) {
  LibraryMessages& m = library_messages();
  std::unique_lock guard(m.lock, std::try_to_lock);
  if (!guard.owns_lock() || text == nullptr) return;
  std::snprintf(m.text.data(), m.text.size(), "%s", text);
}

// GCC's format check cannot follow a format that arrives as a parameter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void keep_alsa_message(const char* file, int line, const char* function, int err, const char* format, ...) {
  (void)file;
  (void)line;
  (void)function;
  (void)err;
  std::array<char, 512> text{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  keep_library_message(text.data());
}
#pragma GCC diagnostic pop

void keep_jack_message(const char* text) { keep_library_message(text); }

void route_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(keep_alsa_message);
    jack_set_error_function(keep_jack_message);
    jack_set_info_function(keep_jack_message);
  });
}

}  // namespace

std::string last_library_message() {
  LibraryMessages& m = library_messages();
  std::lock_guard guard(m.lock);
  return std::string(m.text.data());
}

// One PortAudio session, shared by every device and stream made from it.
class Host {
 public:
  static Result<std::shared_ptr<Host>, std::string> open() {
    std::lock_guard guard(session_lock());
    route_library_messages();
    const PaError e = Pa_Initialize();
    if (e != paNoError) return std::unexpected(std::string(Pa_GetErrorText(e)));
    return std::shared_ptr<Host>(new Host());
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() {
    std::lock_guard guard(session_lock());
    (void)Pa_Terminate();
  }

 private:
  Host() = default;
  // The library's start and end are not safe to call from two threads.
  static std::mutex& session_lock() {
    static std::mutex lock;
    return lock;
  }
};

namespace {

// Rates probed for the supported configurations.
constexpr std::array<std::uint32_t, 9> kProbedRates{8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000};

const PaDeviceInfo* info_of(int index) { return Pa_GetDeviceInfo(index); }

std::uint16_t default_channels(const PaDeviceInfo& info) {
  return static_cast<std::uint16_t>(std::min(info.maxOutputChannels, static_cast<int>(kDefaultChannels)));
}

std::uint32_t rate_of(double rate) { return rate > 0.0 ? static_cast<std::uint32_t>(rate + 0.5) : 0; }

}  // namespace

Result<std::string, std::string> Device::name() const {
  const PaDeviceInfo* info = info_of(index_);
  if (info == nullptr || info->name == nullptr) return std::unexpected(std::string("device name unavailable"));
  return std::string(info->name);
}

Result<StreamConfig, std::string> Device::default_output_config() const {
  const PaDeviceInfo* info = info_of(index_);
  if (info == nullptr || info->maxOutputChannels < 1) return std::unexpected(std::string("not an output device"));
  return StreamConfig{std::nullopt, rate_of(info->defaultSampleRate), default_channels(*info), SampleFormat::f32};
}

Result<std::vector<SupportedRange>, std::string> Device::supported_output_configs() const {
  const PaDeviceInfo* info = info_of(index_);
  if (info == nullptr || info->maxOutputChannels < 1) return std::unexpected(std::string("not an output device"));
  PaStreamParameters out{};
  out.device = index_;
  out.channelCount = default_channels(*info);
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info->defaultLowOutputLatency;
  std::vector<SupportedRange> ranges;
  for (std::uint32_t rate : kProbedRates) {
    if (Pa_IsFormatSupported(nullptr, &out, rate) == paFormatIsSupported) {
      ranges.push_back({rate, rate, static_cast<std::uint16_t>(out.channelCount), SampleFormat::f32, std::nullopt});
    }
  }
  return ranges;
}

Result<std::optional<Device>, std::string> default_output_device() {
  auto host = Host::open();
  if (!host) return std::unexpected(std::move(host.error()));
  const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  if (index == paNoDevice) return std::optional<Device>{};
  return std::optional<Device>(Device(std::move(*host), index));
}

Result<std::vector<Device>, std::string> output_devices() {
  auto host = Host::open();
  if (!host) return std::unexpected(std::move(host.error()));
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) return std::unexpected(std::string(Pa_GetErrorText(count)));
  std::vector<Device> devices;
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = info_of(i);
    if (info != nullptr && info->maxOutputChannels > 0) devices.push_back(Device(*host, i));
  }
  return devices;
}

namespace {

// PortAudio's JACK host names a stream's ports after the process, so a
// second stream open at the same time fails inside the library (and aborts
// while cleaning up). Streams are therefore opened one at a time: a build
// waits until the previous stream of the process is closed.
struct StreamTurn {
  std::mutex lock;
  std::condition_variable freed;
  bool taken = false;

  static StreamTurn& get() {
    static StreamTurn turn;
    return turn;
  }
  void take() {
    std::unique_lock guard(lock);
    freed.wait(guard, [&] { return !taken; });
    taken = true;
  }
  void give_back() {
    {
      std::lock_guard guard(lock);
      taken = false;
    }
    freed.notify_all();
  }
};

}  // namespace

struct OutputStream::State {
  std::shared_ptr<Host> host;
  PaStream* stream = nullptr;
  DataCallback data;
  ErrorCallback error;
  std::uint16_t channels = 0;
  bool started = false;
  bool reported = false;
  bool stopped_by_itself = false;
  std::atomic<bool> abandoned{false};
  // Counts finished callbacks; read before an abandoned stream's callbacks
  // are freed, so that the last callback is ordered before the free.
  std::atomic<std::uint64_t> callbacks{0};

  static int on_data(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<State*>(user);
    const std::span<float> out(static_cast<float*>(output), frames * self->channels);
    if (self->abandoned.load(std::memory_order_acquire)) {
      std::fill(out.begin(), out.end(), 0.0F);
      return paAbort;
    }
    self->data(out);
    self->callbacks.fetch_add(1, std::memory_order_release);
    return paContinue;
  }
};

namespace {

// Streams whose device went away under them. Closing one waits for a device
// thread that no longer runs (the JACK host never returns), so it is kept
// open, with its callbacks freed, until the process ends.
struct Abandoned {
  std::mutex lock;
  std::vector<std::unique_ptr<OutputStream::State>> streams;

  static Abandoned& get() {
    static Abandoned* kept = new Abandoned();  // never destroyed: see above
    return *kept;
  }
};

}  // namespace

OutputStream::OutputStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
OutputStream::OutputStream(OutputStream&&) noexcept = default;
OutputStream& OutputStream::operator=(OutputStream&&) noexcept = default;

OutputStream::~OutputStream() {
  if (state_ && state_->stream != nullptr && state_->stopped_by_itself) {
    state_->abandoned.store(true, std::memory_order_release);
    (void)state_->callbacks.load(std::memory_order_acquire);
    { DataCallback data = std::move(state_->data); }
    { ErrorCallback error = std::move(state_->error); }
    {
      Abandoned& kept = Abandoned::get();
      std::lock_guard guard(kept.lock);
      kept.streams.push_back(std::move(state_));
    }
    StreamTurn::get().give_back();
    return;
  }
  if (state_ && state_->stream != nullptr) {
    (void)Pa_CloseStream(state_->stream);
    state_->stream = nullptr;
    StreamTurn::get().give_back();
  }
}

Result<OutputStream, std::string> OutputStream::build(const Device& device, const StreamSettings& settings,
                                                      DataCallback data, ErrorCallback error) {
  const PaDeviceInfo* info = info_of(device.index_);
  if (info == nullptr) return std::unexpected(std::string("device unavailable"));
  auto state = std::make_unique<State>();
  state->host = device.host_;
  state->data = std::move(data);
  state->error = std::move(error);
  state->channels = settings.channels;
  PaStreamParameters out{};
  out.device = device.index_;
  out.channelCount = settings.channels;
  out.sampleFormat = paFloat32;
  out.suggestedLatency = info->defaultLowOutputLatency;
  const unsigned long frames = settings.buffer_frames ? *settings.buffer_frames : paFramesPerBufferUnspecified;
  StreamTurn::get().take();
  const PaError e = Pa_OpenStream(&state->stream, nullptr, &out, settings.sample_rate, frames, paClipOff,
                                  &State::on_data, state.get());
  if (e != paNoError) {
    state->stream = nullptr;
    StreamTurn::get().give_back();
    return std::unexpected(std::string(Pa_GetErrorText(e)));
  }
  return OutputStream(std::move(state));
}

Result<void, std::string> OutputStream::start() {
  const PaError e = Pa_StartStream(state_->stream);
  if (e != paNoError) return std::unexpected(std::string(Pa_GetErrorText(e)));
  state_->started = true;
  return {};
}

void OutputStream::check() {
  if (!state_ || !state_->started || state_->reported) return;
  const PaError active = Pa_IsStreamActive(state_->stream);
  if (active == 1) return;
  state_->reported = true;
  if (active == 0) {
    // Nothing here stops a started stream: the device went away under it.
    state_->stopped_by_itself = true;
    state_->error(StreamError{StreamErrorKind::DeviceNotAvailable, "the stream stopped"});
  } else {
    state_->error(StreamError{StreamErrorKind::Backend, Pa_GetErrorText(active)});
  }
}

}  // namespace qz::platform::audio
