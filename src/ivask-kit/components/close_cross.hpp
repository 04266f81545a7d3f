#pragma once

// The close control at the right end of a floating window's title row: a
// cross in a 16-point square, announced to screen readers as the kit's
// "window.close" button of the window `parent`; the cross takes the hovered
// colour while hovered or focused. Nothing is stored. UI thread only.

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// `centre` is the cross's centre, `clip` where it takes input, `colour` the
// cross's colour at rest.
[[nodiscard]] qw::Response close_cross(qw::Context& ctx, const qw::Painter& painter, qw::Vec2 centre, qw::Rect clip,
                                       qw::Id id, qw::Id parent, Language language, qw::Color32 colour);

}  // namespace qz::ivask
