#pragma once

// The product mark of the window heading: an 8-bit RGBA PNG of at most
// 512 × 512, decoded once per UI context into a texture kept in UI memory
// under "ivask.product-mark" and its name; a failure is remembered too.
// UI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ivask-kit/state/kit_memory.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

inline constexpr std::uint32_t kProductMarkMaxSide = 512;

namespace heading {
// The mark's texture, or none when the bytes are not a mark we accept.
[[nodiscard]] std::optional<qw::TextureHandle> load_product_mark(qw::Context& ctx, std::string_view name,
                                                                 std::span<const std::uint8_t> png);
}  // namespace heading
}  // namespace qz::ivask
