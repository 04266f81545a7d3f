#pragma once

// The one-line status of the status strip: a kind marker (a dot, or a
// tinted pill with an icon), the status text cut to fit, and a right-aligned
// metrics text that never takes more than half the row. Nothing is stored.
// UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ivask-kit/theme.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

enum class StatusKind : std::uint8_t { plain = 0, information = 1, success = 2, warning = 3, danger = 4 };

inline constexpr float kStatusLineHeight = 29.0f;
inline constexpr std::string_view kMetricsSeparator = " \u00b7 ";

struct StatusLine {
  std::optional<std::string> description;
  std::optional<std::string> metrics_text;
  std::string text;
  std::vector<std::string> metrics_items;
  qw::Id id = qw::Id::make("status-line");
  StatusKind kind = StatusKind::plain;

  [[nodiscard]] static qw::Response show(qw::Ui& ui, const StatusLine& line, const Theme& theme);
  // The line's label for screen readers: the text, and the description on a line of its own.
  static void describe(qw::Context& ctx, const qw::Response& row, const StatusLine& line, qw::Id parent);
  [[nodiscard]] static std::string accessible_text(const StatusLine& line);
  // The metrics text, else the non-empty items joined by " · ".
  [[nodiscard]] static std::string metrics(const StatusLine& line);
  [[nodiscard]] static qw::Color32 marker_color(const Theme& theme, StatusKind kind);
  [[nodiscard]] static qw::Color32 text_color(const Theme& theme, StatusKind kind);
};

}  // namespace qz::ivask
