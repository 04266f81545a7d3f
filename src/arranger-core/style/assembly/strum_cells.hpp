#pragma once
// Strum vocabulary of the catalog: the one-bar cell (a stroke at a
// sixteenth-note step) and the strum patterns. The built-in rows of the 54
// sub-genres live here; the guitar's catalog patterns, sub-genre variants
// and picking rewrites are in guitar/strum_pattern.cpp. Constant tables;
// any thread may read them.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qz::arranger {

struct StrumCell {
  std::uint8_t direction = 0;  // 0 down, 1 up
  std::uint8_t emphasis = 0;
  std::uint8_t full = 0;
  std::uint8_t stroke = 0;  // 1 upstroke strum, 3 one picked string, 0, 2, 4 further strokes
  std::uint8_t string = 0;  // picked string or picking role
  std::uint8_t step = 0;    // 0..=15 within a 4/4 bar

  friend bool operator==(StrumCell, StrumCell) = default;
};

struct SourceSettings;

struct StrumPattern {
  static constexpr std::size_t kBuiltInRows = 54;
  static constexpr std::size_t kRoles = 27;

  // The built-in row of a sub-genre code 0..=53.
  static std::span<const StrumCell> cells(std::uint8_t subgenre);
  // The catalog pattern of a guitar role 0..=26.
  static std::span<const StrumCell> catalog_cells(std::uint8_t role);
  // The sub-genre's own variant for the catalog score builder; none when
  // the source takes its resolved pattern or no figure at all.
  static std::optional<std::vector<StrumCell>> for_subgenre(const SourceSettings& source, bool variant);
  static std::vector<StrumCell> resolve(const SourceSettings& source);
};

}  // namespace qz::arranger
