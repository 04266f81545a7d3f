#include "ivask-kit/components/text_fit.hpp"

#include <vector>

namespace qz::ivask {

std::shared_ptr<const qw::Galley> layout_elided(qw::Context& ctx, std::string text, const qw::FontId& font,
                                                qw::Color32 color, float max_width) {
  auto full = ctx.layout(text, font, color);
  if (full->size.x <= max_width) return full;
  // Character boundaries of the UTF-8 text; a prefix ends at one of them.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  std::size_t lo = 0, hi = cuts.size();  // prefixes [0, lo) are known to fit
  std::shared_ptr<const qw::Galley> best = ctx.layout(std::string(kEllipsis), font, color);
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    auto g = ctx.layout(text.substr(0, cuts[mid]) + std::string(kEllipsis), font, color);
    if (g->size.x <= max_width) {
      best = std::move(g);
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return best;
}

}  // namespace qz::ivask
