#pragma once
// Instrument programs: the program sources of the player's roles, the local
// catalog of built-in programs, the program listing a panel shows, and the
// check that turns a take's program key into a playable program instrument.
//
// Building a program instrument needs the modular synthesizer's runtime and
// the effect runtime; until this build has them, `InstrumentProgram::try_build`
// refuses every program it would build with `kProgramsUnavailable` (a text
// of its own, never the invalid-program text, which means a bad name), after
// admitting a preset's bytes so that a broken preset shows its own error;
// `ProgramInstrument` is never constructed. Checking and building run on the
// thread that builds a role's instrument; a listing's folder scan runs on
// its own worker.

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
#include "sound-design-core/program/program_key.hpp"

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

// A built program: the modular instrument of a program (and a preset's
// effect graph). No constructor is reachable until the modular synthesizer
// is part of the build.
class ProgramInstrument {
 public:
  void note(std::uint8_t key, std::uint8_t velocity) noexcept;
  void render(std::span<float> left, std::span<float> right) noexcept;
  void stop(bool hard) noexcept;
  void set_sustain(bool down) noexcept;

 private:
  ProgramInstrument() = default;
};

// Null: the take has no program; the role's own instrument plays alone.
using OptionalProgram = std::unique_ptr<ProgramInstrument>;

inline constexpr std::uint32_t kMinProgramRate = 16000;
inline constexpr std::uint32_t kMaxProgramRate = 192000;

inline constexpr std::string_view kInvalidProgram = "Invalid program";
inline constexpr std::string_view kUnknownSound = "Unknown sound";
inline constexpr std::string_view kProgramsUnavailable = "Instrument programs are not available in this build";

struct PresetBytes {
  std::vector<std::uint8_t> bytes;
};
using ProgramSource = std::variant<std::string, PresetBytes>;

struct InstrumentProgram {
  [[nodiscard]] static Result<OptionalProgram, std::string> check(ProgramSourceKind kind, const ProgramKey& key,
                                                                  std::uint32_t sample_rate);
  [[nodiscard]] static Result<OptionalProgram, std::string> try_build(ProgramSourceKind kind,
                                                                      const ProgramSource& source,
                                                                      std::uint32_t sample_rate);
};

}  // namespace qz::sound_design
