#pragma once

// One-line text layouts that fit a width by cutting the text with "…".
// UI thread (layouts come from the context).

#include <memory>
#include <string>

#include "platform/window/context.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kEllipsis = "\u2026";

// The whole text when it fits `max_width`, else its longest prefix (cut
// between characters) followed by "…"; the ellipsis alone when nothing fits.
[[nodiscard]] std::shared_ptr<const qw::Galley> layout_elided(qw::Context& ctx, std::string text,
                                                              const qw::FontId& font, qw::Color32 color,
                                                              float max_width);

}  // namespace qz::ivask
