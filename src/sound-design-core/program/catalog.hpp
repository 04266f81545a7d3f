#pragma once
// Instrument programs: the program sources of the player's roles, the local
// catalog of built-in programs, the program listing a panel shows, and the
// check that turns a take's program key into a playable program instrument.
//
// A program instrument is a 16-voice modular instrument at the output's
// rate, followed by a preset's own effect graph when it has one. Checking
// and building run on the thread that builds a role's instrument; a
// listing's folder scan runs on its own worker.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "fx-core/graph/runtime/runtime.hpp"
#include "sound-design-core/program/program_key.hpp"
#include "synth-core/instruments/modular/instrument.hpp"

namespace qz::sound_design {

// One source per role that can carry a program: guitar 0, bass 1, keys 2.
enum class ProgramSourceKind : std::uint8_t { guitar = 0, bass = 1, keys = 2 };

struct ProgramEntry {
  std::string display_name;
  ProgramKey key;

  friend bool operator==(const ProgramEntry&, const ProgramEntry&) = default;
};

struct ProgramList {
  std::vector<ProgramEntry> entries;

  // None is always contained; a local key by a byte-equal id, a preset key
  // by an equal digest.
  static bool contains(const ProgramList& list, const ProgramKey& key) noexcept;
};

struct CatalogRow {
  std::string_view id;
  std::string_view display_name;
};

inline constexpr std::size_t kLocalCatalogSize = 40;
// The keys source's catalog, in catalog order (the factory library index).
extern const std::array<CatalogRow, kLocalCatalogSize> kLocalCatalog;

// The complete list of a listing: stored once by its worker, read by the
// panel without a lock or a wait.
class ProgramListCell {
 public:
  // Null until the worker has stored the list.
  std::shared_ptr<const ProgramList> get() const noexcept {
    return ready_.load(std::memory_order_acquire) ? list_ : nullptr;
  }
  // Called once, by the worker.
  void set(std::shared_ptr<const ProgramList> list) noexcept {
    list_ = std::move(list);
    ready_.store(true, std::memory_order_release);
  }

 private:
  std::shared_ptr<const ProgramList> list_;
  std::atomic<bool> ready_{false};
};

// The panel's handle on the programs of one source: the local catalog at
// once, and the complete list (catalog, then the companion folder's
// presets) once the "local-instrument-programs" worker has read the folder.
// Releasing the handle sets `stop` and waits for the worker to end.
struct ProgramListing {
  std::shared_ptr<const ProgramList> immediate;
  std::shared_ptr<ProgramListCell> result;
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<std::thread> worker;  // empty when the thread could not start

  ProgramListing() = default;
  ProgramListing(ProgramListing&&) noexcept = default;
  ProgramListing& operator=(ProgramListing&& other) noexcept;
  ProgramListing(const ProgramListing&) = delete;
  ProgramListing& operator=(const ProgramListing&) = delete;
  ~ProgramListing() { release(); }

 private:
  void release() noexcept;
};

inline constexpr std::string_view kListingThreadName = "local-instrument-programs";

struct InstrumentPrograms {
  // The keys source lists the catalog; guitar and bass list nothing.
  static ProgramList local_catalog(ProgramSourceKind kind);
  // The worker's job: the local catalog, then the companion folder's
  // presets; `stop` is read once per new preset file.
  static ProgramList collect(ProgramSourceKind kind, const std::atomic<bool>& stop);
  // A new listing whose worker is already running.
  static ProgramListing sources(ProgramSourceKind kind);
  // The lookup scan of the companion folder for a preset key's digest.
  [[nodiscard]] static Result<std::unique_ptr<class ProgramInstrument>, std::string> scan_source(
      ProgramSourceKind kind, const std::array<std::uint8_t, 32>& digest, std::uint32_t sample_rate);
};

// A built program: the 16-voice modular instrument of a program, followed
// by a preset's own effect graph when it carries one. Built on the
// preparing side; note, render, stop and the pedal run on the thread that
// renders it and never allocate, lock or fail.
class ProgramInstrument {
 public:
  ProgramInstrument(synth::ModularInstrument built, std::optional<fx::EffectRuntime> graph) noexcept
      : instrument(std::move(built)), effects(std::move(graph)) {}

  // Velocity 0 releases the key; keys above 127 play 127.
  void note(std::uint8_t key, std::uint8_t velocity) noexcept;
  // Adds the voices over the shorter length, then runs the effects (when
  // there are any) over what the buffers then hold.
  void render(std::span<float> left, std::span<float> right) noexcept;
  // Lifts the pedal; soft releases every note, hard stops every voice and
  // silences the effects' tails.
  void stop(bool hard) noexcept;
  void set_sustain(bool down) noexcept { instrument.voices().set_sustain(down); }

  synth::ModularInstrument instrument;
  std::optional<fx::EffectRuntime> effects;
};

// Null: the take has no program; the role's own instrument plays alone.
using OptionalProgram = std::unique_ptr<ProgramInstrument>;

inline constexpr std::uint32_t kMinProgramRate = 16000;
inline constexpr std::uint32_t kMaxProgramRate = 192000;

inline constexpr std::string_view kInvalidProgram = "Invalid program";
inline constexpr std::string_view kUnknownSound = "Unknown sound";

struct PresetBytes {
  std::vector<std::uint8_t> bytes;
};
using ProgramSource = std::variant<std::string, PresetBytes>;

struct InstrumentProgram {
  // A catalog id or a preset's bytes, built for `sample_rate`.
  [[nodiscard]] static Result<ProgramInstrument, std::string> build(const ProgramSource& source,
                                                                    std::uint32_t sample_rate);
  [[nodiscard]] static Result<OptionalProgram, std::string> check(ProgramSourceKind kind, const ProgramKey& key,
                                                                  std::uint32_t sample_rate);
  [[nodiscard]] static Result<OptionalProgram, std::string> try_build(ProgramSourceKind kind,
                                                                      const ProgramSource& source,
                                                                      std::uint32_t sample_rate);
};

}  // namespace qz::sound_design
