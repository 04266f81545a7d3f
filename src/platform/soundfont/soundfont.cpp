#include "platform/soundfont/soundfont.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace qz::soundfont {

struct Bank::State {
  std::string name;
  // The file as FluidSynth sees it; once `dropped`, `bytes` holds the file
  // without the sample data, and reads inside it give zeros (and are counted:
  // a synthesizer that had to read them would be silent, so it is refused).
  std::vector<std::uint8_t> bytes;
  std::uint64_t file_size = 0;
  std::uint64_t sample_begin = 0;
  std::uint64_t sample_end = 0;
  bool dropped = false;
  mutable std::atomic<std::uint64_t> sample_reads{0};

  fluid_settings_t* keeper_settings = nullptr;
  fluid_synth_t* keeper = nullptr;
  std::vector<Preset> presets;

  ~State() {
    if (keeper != nullptr) delete_fluid_synth(keeper);
    if (keeper_settings != nullptr) delete_fluid_settings(keeper_settings);
  }

  void read(std::uint64_t offset, std::uint64_t count, std::uint8_t* out) const {
    if (!dropped) {
      std::memcpy(out, bytes.data() + offset, count);
      return;
    }
    const std::uint64_t hole = sample_end - sample_begin;
    for (std::uint64_t end = offset + count; offset < end;) {
      std::uint64_t piece;
      if (offset < sample_begin) {
        piece = std::min(end, sample_begin) - offset;
        std::memcpy(out, bytes.data() + offset, piece);
      } else if (offset < sample_end) {
        piece = std::min(end, sample_end) - offset;
        std::memset(out, 0, piece);
        sample_reads.fetch_add(1, std::memory_order_relaxed);
      } else {
        piece = end - offset;
        std::memcpy(out, bytes.data() + (offset - hole), piece);
      }
      out += piece;
      offset += piece;
    }
  }
};

namespace {

// FluidSynth reports through its log; a thread's own messages are collected
// while it loads so that they can become the error text.
thread_local std::vector<std::string>* t_log = nullptr;

void log_sink(int level, const char* message, void*) {
  if (t_log != nullptr && (level == FLUID_PANIC || level == FLUID_ERR) && message != nullptr) {
    t_log->emplace_back(message);
  }
}

void install_log_sink() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, log_sink, nullptr);
    }
  });
}

class LogCapture {
 public:
  LogCapture() : previous_(t_log) { t_log = &messages_; }
  ~LogCapture() { t_log = previous_; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text(std::string_view fallback) const {
    return messages_.empty() ? std::string(fallback) : messages_.front();
  }

 private:
  std::vector<std::string> messages_;
  std::vector<std::string>* previous_;
};

constexpr std::string_view kNamePrefix = "qz-bank:";

struct MemoryFile {
  const Bank::State* state;
  std::uint64_t position;
};

void* mem_open(const char* filename) {
  const std::string_view name(filename);
  if (!name.starts_with(kNamePrefix)) return nullptr;
  // The name is "qz-bank:<serial>:<address of the bank state in hex>".
  const std::size_t colon = name.rfind(':');
  std::uintptr_t address = 0;
  const auto [end, ec] = std::from_chars(name.data() + colon + 1, name.data() + name.size(), address, 16);
  if (ec != std::errc{} || end != name.data() + name.size() || address == 0) return nullptr;
  return new MemoryFile{reinterpret_cast<const Bank::State*>(address), 0};
}

int mem_read(void* buffer, fluid_long_long_t count, void* handle) {
  auto& file = *static_cast<MemoryFile*>(handle);
  if (count < 0 || static_cast<std::uint64_t>(count) > file.state->file_size - file.position) {
    // FluidSynth leaves the report of a short read to the file callbacks; say
    // it as its own file reader does, or the error names only a later loader.
    if (t_log != nullptr) t_log->push_back("EOF while attempting to read " + std::to_string(count) + " bytes");
    return FLUID_FAILED;
  }
  file.state->read(file.position, static_cast<std::uint64_t>(count), static_cast<std::uint8_t*>(buffer));
  file.position += static_cast<std::uint64_t>(count);
  return FLUID_OK;
}

int mem_seek(void* handle, fluid_long_long_t offset, int origin) {
  auto& file = *static_cast<MemoryFile*>(handle);
  const auto size = static_cast<fluid_long_long_t>(file.state->file_size);
  fluid_long_long_t base = 0;
  if (origin == SEEK_CUR)
    base = static_cast<fluid_long_long_t>(file.position);
  else if (origin == SEEK_END)
    base = size;
  else if (origin != SEEK_SET)
    return FLUID_FAILED;
  const fluid_long_long_t target = base + offset;
  if (target < 0 || target > size) {
    if (t_log != nullptr) {
      t_log->push_back("File seek failed with offset = " + std::to_string(offset) +
                       " and origin = " + std::to_string(origin));
    }
    return FLUID_FAILED;
  }
  file.position = static_cast<std::uint64_t>(target);
  return FLUID_OK;
}

fluid_long_long_t mem_tell(void* handle) {
  return static_cast<fluid_long_long_t>(static_cast<MemoryFile*>(handle)->position);
}

int mem_close(void* handle) {
  delete static_cast<MemoryFile*>(handle);
  return FLUID_OK;
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Calls visit(at, size) for each RIFF chunk between `begin` and `end` until
// it returns true; stops early at a chunk that runs past `end`.
template <class F>
void walk_chunks(std::span<const std::uint8_t> bytes, std::uint64_t begin, std::uint64_t end, F&& visit) {
  for (std::uint64_t at = begin; at + 8 <= end;) {
    const std::uint64_t size = le32(bytes.data() + at + 4);
    if (size > end - at - 8) return;
    if (visit(at, size)) return;
    at += 8 + size + (size & 1);
  }
}

// Finds the data of the smpl chunk inside LIST sdta; nothing when the chunk
// layout does not hold together (FluidSynth then reports the damage).
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_samples(std::span<const std::uint8_t> bytes) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  if (bytes.size() < 12) return found;
  walk_chunks(bytes, 12, bytes.size(), [&](std::uint64_t at, std::uint64_t size) {
    if (size < 4 || std::memcmp(bytes.data() + at, "LIST", 4) != 0 ||
        std::memcmp(bytes.data() + at + 8, "sdta", 4) != 0) {
      return false;
    }
    walk_chunks(bytes, at + 12, at + 8 + size, [&](std::uint64_t sub, std::uint64_t sub_size) {
      if (std::memcmp(bytes.data() + sub, "smpl", 4) != 0) return false;
      found = std::pair{sub + 8, sub + 8 + sub_size};
      return true;
    });
    return true;
  });
  return found;
}

// Compressed banks (SF3 and samples flagged as compressed) are refused: the
// packs carry plain 16-bit samples and the sample cache shares only those.
bool has_compressed_samples(std::span<const std::uint8_t> bytes) {
  bool compressed = false;
  if (bytes.size() < 12) return false;
  walk_chunks(bytes, 12, bytes.size(), [&](std::uint64_t at, std::uint64_t size) {
    if (size < 4 || std::memcmp(bytes.data() + at, "LIST", 4) != 0) return false;
    const bool info = std::memcmp(bytes.data() + at + 8, "INFO", 4) == 0;
    const bool pdta = std::memcmp(bytes.data() + at + 8, "pdta", 4) == 0;
    walk_chunks(bytes, at + 12, at + 8 + size, [&](std::uint64_t sub, std::uint64_t sub_size) {
      const std::uint8_t* data = bytes.data() + sub + 8;
      if (info && std::memcmp(bytes.data() + sub, "ifil", 4) == 0 && sub_size >= 2) {
        compressed |= (data[0] | data[1] << 8) >= 3;
      } else if (pdta && std::memcmp(bytes.data() + sub, "shdr", 4) == 0) {
        for (std::uint64_t r = 0; r + 46 <= sub_size; r += 46) {
          compressed |= (data[r + 44] & 0x10) != 0;
        }
      }
      return false;
    });
    return false;
  });
  return compressed;
}

std::atomic<std::uint64_t> g_bank_serial{0};

struct SynthParts {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

// Settings every synthesizer shares; FluidSynth wants one settings object
// per synthesizer.
[[nodiscard]] Result<SynthParts, std::string> make_synth(double rate, int polyphony, bool samples_on_demand = false) {
  SynthParts parts;
  parts.settings = new_fluid_settings();
  if (parts.settings == nullptr) return std::unexpected(std::string("could not create synthesizer settings"));
  const bool ok =
      fluid_settings_setnum(parts.settings, "synth.sample-rate", rate) == FLUID_OK &&
      fluid_settings_setint(parts.settings, "synth.polyphony", polyphony) == FLUID_OK &&
      fluid_settings_setint(parts.settings, "synth.reverb.active", 0) == FLUID_OK &&
      fluid_settings_setint(parts.settings, "synth.chorus.active", 0) == FLUID_OK &&
      fluid_settings_setnum(parts.settings, "synth.gain", 1.0) == FLUID_OK &&
      fluid_settings_setint(parts.settings, "synth.threadsafe-api", 0) == FLUID_OK &&
      fluid_settings_setint(parts.settings, "synth.dynamic-sample-loading", samples_on_demand ? 1 : 0) == FLUID_OK;
  if (ok) parts.synth = new_fluid_synth(parts.settings);
  if (parts.synth == nullptr) {
    delete_fluid_settings(parts.settings);
    return std::unexpected(std::string("the synthesizer refused its settings"));
  }
  fluid_sfloader_t* loader = new_fluid_defsfloader(parts.settings);
  fluid_sfloader_set_callbacks(loader, mem_open, mem_read, mem_seek, mem_tell, mem_close);
  fluid_synth_add_sfloader(parts.synth, loader);
  return parts;
}

void free_parts(SynthParts& parts) {
  if (parts.synth != nullptr) delete_fluid_synth(parts.synth);
  if (parts.settings != nullptr) delete_fluid_settings(parts.settings);
  parts = {};
}

std::string file_name(const Bank::State& state) {
  char address[2 * sizeof(void*) + 1];
  const auto [end, ec] =
      std::to_chars(address, address + sizeof(address) - 1, reinterpret_cast<std::uintptr_t>(&state), 16);
  return state.name + ":" + std::string(address, end);
}

}  // namespace

Bank::Bank(std::unique_ptr<State> state) : state_(std::move(state)) {}
Bank::~Bank() = default;

const std::vector<Preset>& Bank::presets() const { return state_->presets; }

bool Bank::has_preset(int bank, int program) const {
  return std::any_of(state_->presets.begin(), state_->presets.end(),
                     [&](const Preset& p) { return p.bank == bank && p.program == program; });
}

std::uint64_t Bank::sample_points() const { return (state_->sample_end - state_->sample_begin) / 2; }

Result<std::shared_ptr<const Bank>, std::string> Bank::parse(std::vector<std::uint8_t> bytes) {
  install_log_sink();
  if (has_compressed_samples(bytes)) {
    return std::unexpected(std::string("compressed samples are not supported"));
  }
  auto state = std::make_unique<State>();
  state->name = std::string(kNamePrefix) + std::to_string(g_bank_serial.fetch_add(1));
  state->file_size = bytes.size();
  const auto samples = find_samples(bytes);
  if (samples) {
    state->sample_begin = samples->first;
    state->sample_end = samples->second;
  }
  state->bytes = std::move(bytes);
  if (samples && samples->first == samples->second) {
    // FluidSynth cannot load a bank without sample data, but it reads the
    // bank's structure first: read only that (samples loaded on demand), so
    // that a damaged bank reports its damage. An intact one parses to a bank
    // with nothing to play, which callers refuse as such.
    LogCapture log;
    auto parts = make_synth(44100.0, 1, true);
    if (!parts) return std::unexpected(parts.error());
    const int id = fluid_synth_sfload(parts->synth, file_name(*state).c_str(), 0);
    free_parts(*parts);
    if (id == FLUID_FAILED) return std::unexpected(log.text("the bank could not be read"));
    return std::shared_ptr<const Bank>(new Bank(std::move(state)));
  }

  LogCapture log;
  auto parts = make_synth(44100.0, 1);
  if (!parts) return std::unexpected(parts.error());
  const int id = fluid_synth_sfload(parts->synth, file_name(*state).c_str(), 0);
  if (id == FLUID_FAILED) {
    free_parts(*parts);
    return std::unexpected(log.text("the bank could not be read"));
  }
  state->keeper_settings = parts->settings;
  state->keeper = parts->synth;

  fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(state->keeper, id);
  fluid_sfont_iteration_start(sfont);
  while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
    const char* name = fluid_preset_get_name(preset);
    state->presets.push_back(
        Preset{fluid_preset_get_banknum(preset), fluid_preset_get_num(preset), name != nullptr ? name : ""});
  }

  // The keeper holds the sample cache entry now; later loads find it there.
  if (samples) {
    std::vector<std::uint8_t> rest;
    rest.reserve(state->bytes.size() - (state->sample_end - state->sample_begin));
    rest.insert(rest.end(), state->bytes.begin(),
                state->bytes.begin() + static_cast<std::ptrdiff_t>(state->sample_begin));
    rest.insert(rest.end(), state->bytes.begin() + static_cast<std::ptrdiff_t>(state->sample_end), state->bytes.end());
    state->bytes = std::move(rest);
    state->dropped = true;
  }
  return std::shared_ptr<const Bank>(new Bank(std::move(state)));
}

const SynthesizerLimits& limits() {
  static const SynthesizerLimits value = [] {
    SynthesizerLimits l;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_getnum_range(settings, "synth.sample-rate", &l.min_sample_rate, &l.max_sample_rate);
    fluid_settings_getint_range(settings, "synth.polyphony", &l.min_polyphony, &l.max_polyphony);
    delete_fluid_settings(settings);
    return l;
  }();
  return value;
}

struct Synthesizer::Handle {
  SynthParts parts;
  ~Handle() { free_parts(parts); }
};

Synthesizer::Synthesizer(std::shared_ptr<const Bank> bank, std::unique_ptr<Handle> handle)
    : bank_(std::move(bank)), handle_(std::move(handle)) {}
Synthesizer::Synthesizer(Synthesizer&&) noexcept = default;
Synthesizer& Synthesizer::operator=(Synthesizer&&) noexcept = default;
Synthesizer::~Synthesizer() = default;

Result<Synthesizer, std::string> Synthesizer::create(std::shared_ptr<const Bank> bank, std::int32_t sample_rate,
                                                     std::uint32_t polyphony) {
  install_log_sink();
  const SynthesizerLimits& l = limits();
  if (sample_rate < l.min_sample_rate || sample_rate > l.max_sample_rate) {
    return std::unexpected("The sample rate must be between " + std::to_string(static_cast<long>(l.min_sample_rate)) +
                           " and " + std::to_string(static_cast<long>(l.max_sample_rate)) + " Hz.");
  }
  if (polyphony < static_cast<std::uint32_t>(l.min_polyphony) ||
      polyphony > static_cast<std::uint32_t>(l.max_polyphony)) {
    return std::unexpected("The maximum polyphony must be between " + std::to_string(l.min_polyphony) + " and " +
                           std::to_string(l.max_polyphony) + " voices.");
  }
  LogCapture log;
  auto parts = make_synth(sample_rate, static_cast<int>(polyphony));
  if (!parts) return std::unexpected(parts.error());
  auto handle = std::make_unique<Handle>();
  handle->parts = *parts;
  const Bank::State& state = bank->state();
  const std::uint64_t reads_before = state.sample_reads.load();
  if (fluid_synth_sfload(handle->parts.synth, file_name(state).c_str(), 1) == FLUID_FAILED) {
    return std::unexpected(log.text("the bank could not be loaded"));
  }
  if (state.sample_reads.load() != reads_before) {
    return std::unexpected(std::string("the bank's shared sample data is not available"));
  }
  fluid_synth_set_gain(handle->parts.synth, 1.0f);
  return Synthesizer(std::move(bank), std::move(handle));
}

void Synthesizer::program_change(int channel, int program) {
  fluid_synth_program_change(handle_->parts.synth, channel, program);
}

void Synthesizer::note_on(int channel, int key, int velocity) {
  fluid_synth_noteon(handle_->parts.synth, channel, key, velocity);
}

void Synthesizer::note_off(int channel, int key) { fluid_synth_noteoff(handle_->parts.synth, channel, key); }

void Synthesizer::sounds_off() { fluid_synth_all_sounds_off(handle_->parts.synth, -1); }

void Synthesizer::release_all() { fluid_synth_all_notes_off(handle_->parts.synth, -1); }

void Synthesizer::render(float* left, float* right, std::size_t frames) {
  constexpr std::size_t kPiece = 4096;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kPiece, frames - done);
    fluid_synth_write_float(handle_->parts.synth, static_cast<int>(n), left + done, 0, 1, right + done, 0, 1);
    done += n;
  }
}

double Synthesizer::gain() const { return fluid_synth_get_gain(handle_->parts.synth); }

int Synthesizer::program(int channel) const {
  int sfont = 0, bank = 0, preset = 0;
  if (fluid_synth_get_program(handle_->parts.synth, channel, &sfont, &bank, &preset) != FLUID_OK) return -1;
  return preset;
}

int Synthesizer::active_voices() const { return fluid_synth_get_active_voice_count(handle_->parts.synth); }

}  // namespace qz::soundfont
