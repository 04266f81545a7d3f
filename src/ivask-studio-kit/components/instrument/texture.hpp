#pragma once

// Rack surfaces and the textured panels built on them. A surface is a
// procedural grain (seven variants) that lightens or darkens what lies
// beneath, computed once per variant, cached as a print image in UI memory
// and tiled at one image pixel per point. Knob caps share the cache (their
// images are made in `caps`). UI thread only.

#include <cstdint>
#include <memory>
#include <string_view>

#include "ivask-kit/primitives/print.hpp"
#include "platform/window/painter.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::string_view kStudioCacheKey = "studio-hardware";
inline constexpr std::string_view kRackMaterialName = "rack material";
inline constexpr std::uint32_t kRackSurfaceHeight = 96;
inline constexpr std::uint8_t kRackSurfaceVariants = 7;
inline constexpr std::uint32_t kRackSurfaceSeed = 654313;

namespace texture {

[[nodiscard]] std::uint32_t surface_width(std::uint8_t variant);
// The overlay image of a variant (the same in every run).
[[nodiscard]] qw::ColorImage build_rack_surface(std::uint8_t variant);
// The variant's shared print image, built on first use.
[[nodiscard]] std::shared_ptr<PrintImage> rack_surface(qw::Context& ctx, std::uint8_t variant);
void paint_rack_surface(std::uint8_t variant, const qw::Painter& painter, qw::Rect rect);
// The cap style's shared print image under ("studio-hardware", key name, style).
[[nodiscard]] std::shared_ptr<PrintImage> paint_knob_cap(const qw::Painter& painter, std::string_view key_name,
                                                         std::uint8_t style);

}  // namespace texture

namespace studio_kit {

void paint_textured_face(qw::Color32 face, std::uint8_t variant, const qw::Painter& painter, qw::Rect rect);
void paint_inset_panel(const qw::Painter& painter, qw::Rect rect, qw::Color32 tint);
void paint_knob(const qw::Painter& painter, qw::Vec2 centre, float r, bool pressed, std::uint8_t style);
void paint_hex_nut(const qw::Painter& painter, qw::Vec2 centre, float s);

}  // namespace studio_kit
}  // namespace qz::ivask
