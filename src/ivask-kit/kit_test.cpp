// Kit state in UI memory and the theme, on headless contexts built with the
// toolkit's own face (no window, no GL).

#include <gtest/gtest.h>

#include <filesystem>

#include "ivask-kit/components/progress_bar.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/menu/rows.hpp"
#include "ivask-kit/primitives/print.hpp"
#include "ivask-kit/shell/window_shell.hpp"
#include "ivask-kit/state/kit_memory.hpp"
#include "ivask-kit/theme.hpp"

namespace qz::ivask {
namespace {

// Every call makes a separate context, so one test can play two runs of the program side by side.
qw::ContextRef make_context() {
  auto ctx = qw::Context::make();
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

// A memory as the window layer loads it at the next start: persisted
// entries only, all as stored text.
qw::Memory restart(const qw::Context& ctx) {
  // The trip through JSON is what makes this a restart: whatever to_json leaves out is missing
  // from the result.
  const std::string json = ctx.memory_read([](const qw::Memory& m) { return m.to_json(); });
  auto loaded = qw::Memory::from_json(json);
  EXPECT_TRUE(loaded.has_value());
  return std::move(*loaded);
}

TEST(KitMemory, LanguageChoiceSurvivesARestartButTheActiveByteDoesNot) {
  auto ctx = make_context();
  window::set_language(*ctx, kGerman);
  EXPECT_EQ(Language::active(*ctx), kGerman);

  auto next = make_context();
  next->set_memory(restart(*ctx));
  // After the restart only the stored text is there. The active language stays unset until
  // choose_at_startup turns "de" back into kGerman.
  EXPECT_EQ(Language::active(*next), std::nullopt);
  EXPECT_EQ(Language::load_selection(*next), "de");
  Language::choose_at_startup(*next);
  EXPECT_EQ(Language::active(*next), kGerman);
}

TEST(KitMemory, SelectionIdIsTheSameInEveryRun) {
  // Pinned: a changed derivation would lose every user's stored choice.
  EXPECT_EQ(qw::Id::make(kLanguageSelectionKey).value(), qw::Id::make("ivask.language.selection").value());
  // The two entries need ids of their own: one is persisted text, the other lasts only for the
  // run.
  EXPECT_NE(qw::Id::make(kLanguageSelectionKey), qw::Id::make(kLanguageActiveKey));
}

TEST(KitMemory, AValueOfAnotherTypeIsNeitherReadNorReplaced) {
  auto ctx = make_context();
  const qw::Id id = qw::Id::make(kLanguageActiveKey);
  // Puts a flag under the id that the active language uses, so that two types compete for one id.
  ctx->memory_write([&](qw::Memory& m) { m.insert_temp(id, true); });
  EXPECT_EQ(Language::active(*ctx), std::nullopt);
  Language::store_active(*ctx, kFrench);
  EXPECT_EQ(Language::active(*ctx), kFrench);
  // The flag is still there after the language was stored: entries under one id are kept apart by
  // type, and neither write replaces the other.
  EXPECT_EQ(memory::load_flag(*ctx, id), true);
}

TEST(KitMemory, StoredSelectionThatIsNotTextReadsAsNoneAndStays) {
  // A saved file whose selection was damaged to a number.
  auto saved = make_context();
  window::set_language(*saved, kGerman);
  std::string json = saved->memory_read([](const qw::Memory& m) { return m.to_json(); });
  // The search includes the quotes, four characters in all, so the text becomes the bare number 5
  // and the JSON still parses.
  const auto at = json.find("\"de\"");
  ASSERT_NE(at, std::string::npos);
  json.replace(at, 4, "5");
  auto loaded = qw::Memory::from_json(json);
  ASSERT_TRUE(loaded.has_value());
  auto ctx = make_context();
  ctx->set_memory(std::move(*loaded));
  const std::size_t before = ctx->memory_read([](const qw::Memory& m) { return m.size(); });
  // Read twice on purpose: a first read that removed or converted the damaged entry could change
  // the second answer or the entry count compared below.
  EXPECT_EQ(Language::load_selection(*ctx), std::nullopt);
  EXPECT_EQ(Language::load_selection(*ctx), std::nullopt);
  EXPECT_EQ(ctx->memory_read([](const qw::Memory& m) { return m.size(); }), before);
}

TEST(KitMemory, WindowControlsProtectOnlyInTheirOwnPassEdgesIncluded) {
  auto ctx = make_context();
  const qw::Rect r{{100, 0}, {160, 30}};
  WindowControls::store_rect(*ctx, 41, r);
  // The point lies inside the rectangle, but the rectangle was stored in pass 41 and the question
  // is for pass 42, so a stale position protects nothing.
  EXPECT_FALSE(WindowControls::protects(*ctx, 42, {120, 10}));
  WindowControls::store_rect(*ctx, 42, r);
  struct Case {
    qw::Vec2 p;
    bool inside;
  };
  // Both corners count as inside, the far one at (160, 30) included, while half a point beyond the
  // right edge is already outside.
  for (const Case c : {Case{{120, 10}, true}, Case{{160, 30}, true}, Case{{100, 0}, true}, Case{{160.5f, 10}, false},
                       Case{{99, 10}, false}})
    EXPECT_EQ(WindowControls::protects(*ctx, 42, c.p), c.inside) << c.p.x << "," << c.p.y;
  ASSERT_TRUE(WindowControls::load_rect(*ctx));
  // The second store replaced the first, so one rectangle is kept, together with its pass.
  EXPECT_EQ(WindowControls::load_rect(*ctx)->pass, 42u);
}

TEST(KitMemory, ProgressTargetSwapsWithThePreviousFrame) {
  auto ctx = make_context();
  const qw::Id key = qw::Id::make("bar").with(kLastTargetKey);
  // With nothing stored yet the call returns the target it was given, so a new bar sees no change.
  // After that each call returns the target of the call before and stores its own.
  EXPECT_EQ(ProgressBar::swap_last_target(*ctx, key, 0.25f), 0.25f);
  EXPECT_EQ(ProgressBar::swap_last_target(*ctx, key, 0.5f), 0.25f);
  EXPECT_EQ(ProgressBar::swap_last_target(*ctx, key, 0.75f), 0.5f);
}

TEST(KitMemory, DividerDragIsStoredAndCleared) {
  auto ctx = make_context();
  const qw::Id key = qw::Id::make("divider").with(kResizeKey);
  EXPECT_FALSE(split_pane::load_drag(*ctx, key));
  split_pane::store_drag(*ctx, key, 12.5f, 300.0f);
  ASSERT_TRUE(split_pane::load_drag(*ctx, key));
  // The pointer's press position and the split position are kept together and must come back
  // unswapped; both are plain numbers.
  EXPECT_EQ(split_pane::load_drag(*ctx, key)->press, 12.5f);
  EXPECT_EQ(split_pane::load_drag(*ctx, key)->split_position, 300.0f);
  split_pane::clear_drag(*ctx, key);
  EXPECT_FALSE(split_pane::load_drag(*ctx, key));
}

TEST(KitMemory, ProductMarkHasThreeStatesAndPrintLevelsShareTheirTexture) {
  auto ctx = make_context();
  const qw::Id mark = heading::product_mark_key("mark");
  EXPECT_FALSE(heading::cached_product_mark(*ctx, mark));
  heading::cache_product_mark(*ctx, mark, ProductMarkFailed{});
  // A failure is cached as a value of its own, so it can be told apart from a mark that was never
  // looked up, which gives an empty result.
  ASSERT_TRUE(heading::cached_product_mark(*ctx, mark));
  EXPECT_TRUE(std::holds_alternative<ProductMarkFailed>(*heading::cached_product_mark(*ctx, mark)));

  const qw::Id image = PrintImage::image_id("print", 7);
  // The number is part of the image's id and the level is part of the cache key, so neither
  // another number nor another level finds this texture.
  EXPECT_NE(image, PrintImage::image_id("print", 8));
  const qw::Id level0 = PrintImage::cache_key(image, 0);
  EXPECT_NE(level0, PrintImage::cache_key(image, 1));
  EXPECT_FALSE(PrintImage::cached_level(*ctx, level0));
  PrintImage::cache_level(*ctx, level0, ctx->load_texture("print0", {1, 1, {qw::kWhite}}));
  ASSERT_TRUE(PrintImage::cached_level(*ctx, level0));
  EXPECT_EQ(PrintImage::cached_level(*ctx, level0)->name(), "print0");
}

// Theme.

TEST(Theme, MixColorsEndsAndRounding) {
  // The alphas of 40 and 0 are there to show that they are ignored: every result is opaque.
  const qw::Color32 a{10, 20, 30, 40}, b{200, 100, 0, 0};
  EXPECT_EQ(Theme::mix_colors(a, b, 0.0f), (qw::Color32{10, 20, 30, 255}));
  EXPECT_EQ(Theme::mix_colors(a, b, 1.0f), (qw::Color32{200, 100, 0, 255}));
  // Half way is the mean of each channel: (10 + 200) / 2 = 105, (20 + 100) / 2 = 60 and (30 + 0) /
  // 2 = 15.
  EXPECT_EQ(Theme::mix_colors(a, b, 0.5f), (qw::Color32{105, 60, 15, 255}));
}

TEST(Theme, BuiltInAccentWeakIsTheSurfaceMixedTowardTheAccent) {
  // The table's hex values and the run-time mix agree.
  EXPECT_EQ(Theme::default_dark().accent_weak, qw::Color32::opaque(0x1D, 0x21, 0x3B));
  EXPECT_EQ(Theme::default_light().accent_weak, qw::Color32::opaque(0xE2, 0xE5, 0xF8));
  EXPECT_TRUE(Theme::default_dark().dark);
  EXPECT_FALSE(Theme::default_light().dark);
}

TEST(Theme, InstallingTheSameThemeTwiceKeepsTheStyleObject) {
  auto ctx = make_context();
  Theme::builtin(*ctx, 1);
  const qw::StyleRef first = ctx->style();
  Theme::builtin(*ctx, 1);
  // Compares addresses, not values: installing an equal style as a new object would fail here.
  EXPECT_EQ(ctx->style().get(), first.get());
  // Asking for round corners is a change.
  Theme::default_dark().install(*ctx, false);
  // The colours are the same dark theme as before. Only the corners differ, from a window rounding
  // of 0 to 10, and that alone must replace the style.
  EXPECT_NE(ctx->style().get(), first.get());
  EXPECT_EQ(ctx->style()->visuals.window_rounding, 10.0f);
}

TEST(Theme, ToggleSwitchesTheDarkOrLightMode) {
  auto ctx = make_context();
  // Index 0 is the light theme and 1 the dark one.
  Theme::builtin(*ctx, 0);
  EXPECT_FALSE(ctx->style()->visuals.dark_mode);
  EXPECT_EQ(Theme::for_context(*ctx), Theme::default_light());
  Theme::builtin(*ctx, 1);
  EXPECT_TRUE(ctx->style()->visuals.dark_mode);
  EXPECT_EQ(Theme::for_context(*ctx), Theme::default_dark());
  EXPECT_EQ(ctx->style()->visuals.window_rounding, 0.0f);
  EXPECT_EQ(ctx->style()->spacing.interact_height, 28.0f);
}

// No theme is installed here, so the fields have to be derived from the toolkit's default visuals.
TEST(Theme, WithoutAnInstalledThemeTheDefaultStyleGivesADarkTheme) {
  auto ctx = make_context();
  const Theme t = Theme::for_context(*ctx);
  EXPECT_TRUE(t.dark);
  EXPECT_EQ(t.background, qw::Style::default_visuals().panel_fill);
  EXPECT_EQ(t.accent, qw::Style::default_visuals().selection_fill);
}

TEST(Theme, ALaterStyleChangeShowsThroughOnlyWhereItChanged) {
  auto ctx = make_context();
  Theme::builtin(*ctx, 1);
  qw::Style changed = *ctx->style();
  // The link colour is where a theme's accent_hover lives in the style, so just that field of the
  // result may differ from the installed theme.
  changed.visuals.hyperlink_color = {1, 2, 3, 255};
  ctx->set_style(changed);
  Theme expected = Theme::default_dark();
  expected.accent_hover = {1, 2, 3, 255};
  EXPECT_EQ(Theme::for_context(*ctx), expected);

  changed.visuals.dark_mode = false;  // a mode change derives everything again
  ctx->set_style(changed);
  EXPECT_FALSE(Theme::for_context(*ctx).dark);
}

TEST(Theme, ARegionSeesTheNearestScopedThemeMergedWithTheCurrentStyle) {
  auto ctx = make_context();
  Theme::builtin(*ctx, 1);
  const Theme light = Theme::default_light();
  Theme accented = Theme::default_light();
  accented.accent = {9, 8, 7, 255};
  // The regions exist only while the frame runs, so the themes are collected inside it and
  // compared in order afterwards.
  std::vector<Theme> seen;
  (void)ctx->run(qw::InputFrame{}, [&](qw::Context& c) {
    qw::Ui root(c, qw::Layer::background, qw::Id::make("root"), c.screen_rect());
    root.scope("outer", [&](qw::Ui& outer) {
      Theme::attach_scoped(outer, {c.style(), light});
      seen.push_back(Theme::for_ui(outer));
      outer.scope("inner", [&](qw::Ui& inner) {
        seen.push_back(Theme::for_ui(Theme::attach_scoped(inner, {c.style(), accented})));
        // A child without a theme of its own takes the nearest one above it, here the accented
        // theme and not the outer light one.
        seen.push_back(Theme::for_ui(inner.child(inner.max_rect(), "deeper")));
      });
      // Asked again after the inner region has ended: its theme must not leak into the region
      // around it.
      seen.push_back(Theme::for_ui(outer));
    });
    seen.push_back(Theme::for_ui(root));  // outside every scope: the global theme
    // A style changed after the theme was attached shows through where it changed.
    qw::Style changed = *c.style();
    changed.visuals.hyperlink_color = {1, 2, 3, 255};
    c.set_style(changed);
    qw::Ui fresh(c, qw::Layer::background, qw::Id::make("fresh"), c.screen_rect());
    // Builds the style recorded with the theme, which differs from the current one in the link
    // colour alone. That difference is what marks the colour as changed since the theme was
    // attached.
    qw::Style before = changed;
    before.visuals.hyperlink_color = qw::Style::default_visuals().hyperlink_color;
    Theme::attach_scoped(fresh, {std::make_shared<const qw::Style>(before), light});
    seen.push_back(Theme::for_ui(fresh));
  });
  // The expected result is the light theme with only the changed colour carried over.
  Theme light_rebased = light;
  light_rebased.accent_hover = {1, 2, 3, 255};
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], light);
  EXPECT_EQ(seen[1], accented);
  EXPECT_EQ(seen[2], accented);
  EXPECT_EQ(seen[3], light);
  EXPECT_EQ(seen[4], Theme::default_dark());
  EXPECT_EQ(seen[5], light_rebased);
}

TEST(Theme, AScopedRegionShowsItsThemeAndHandsBackWhatItsContentsReturn) {
  auto ctx = make_context();
  Theme::builtin(*ctx, 1);
  const Theme light = Theme::default_light();
  std::vector<Theme> seen;
  int shown = 0;
  (void)ctx->run(qw::InputFrame{}, [&](qw::Context& c) {
    qw::Ui root(c, qw::Layer::background, qw::Id::make("root"), c.screen_rect());
    // Shows the region and passes on the contents' result, here 7. The call after this one has
    // contents that return nothing, so both forms must compile.
    shown = Theme::show_scoped(root, light, c.style(), [&](qw::Ui& inner) {
      seen.push_back(Theme::for_ui(inner));
      seen.push_back(Theme::for_ui(inner.child(inner.max_rect(), "deeper")));
      return 7;
    });
    Theme::show_scoped(root, light, c.style(), [&](qw::Ui& inner) { seen.push_back(Theme::for_ui(inner)); });
    seen.push_back(Theme::for_ui(root));
  });
  EXPECT_EQ(shown, 7);
  // In order: the first region, its child, the second region, and the root after both, which is
  // back to the global dark theme.
  EXPECT_EQ(seen, (std::vector<Theme>{light, light, light, Theme::default_dark()}));
}

TEST(Theme, TheMenuStyleModifierAppliesTheThemeThenTheMenuStyle) {
  for (const Theme& theme : {Theme::default_dark(), Theme::default_light()}) {
    for (const bool square : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "dark " << theme.dark << ", square " << square);
      qw::Style style;
      // Starts from the dark theme in both rounds, so for the light theme the modifier must
      // replace the colours and not just leave them alone.
      Theme::default_dark().apply_to_visuals(style, square);
      const StyleModifier modify = theme.menu_style_modifier();
      modify(style);
      const qw::Visuals& v = style.visuals;
      // The theme, with the corners the style had ...
      EXPECT_EQ(v.dark_mode, theme.dark);
      EXPECT_EQ(v.panel_fill, theme.background);
      EXPECT_EQ(v.hyperlink_color, theme.accent_hover);
      // The modifier is not told about corners; it has to keep the rounding that the style already
      // had.
      EXPECT_EQ(v.window_rounding, square ? 0.0f : 10.0f);
      // ... then the menu style over it.
      EXPECT_EQ(v.menu_rounding, 6.0f);
      EXPECT_EQ(v.window_fill, theme.raised);
      EXPECT_EQ(v.widget(qw::WidgetState::hovered).weak_bg_fill, theme.accent_weak);
      // Menu rows at rest have no fill, and hovering gives them the weak accent.
      EXPECT_EQ(v.widget(qw::WidgetState::inactive).weak_bg_fill, qw::kTransparent);
      EXPECT_EQ(style.spacing.menu_margin, kMenuMargin);  // the theme's 5, then the menu's
    }
  }
}

TEST(Theme, FromStyleRoundTripsAnAppliedTheme) {
  for (const Theme& theme : {Theme::default_dark(), Theme::default_light()}) {
    qw::Style style;
    theme.apply_to_visuals(style, true);
    // The mode has to be in the style before from_style derives a theme from it.
    style.visuals.dark_mode = theme.dark;
    // Selection comes back as the hovered weak fill and accent weak as the
    // scaled accent over the surface; everything else comes back as it was.
    Theme back = Theme::from_style(style);
    EXPECT_EQ(back.selection, style.visuals.widget(qw::WidgetState::hovered).weak_bg_fill);
    EXPECT_EQ(back.accent_weak.a, 255);
    // These two fields do not come back unchanged, so they are checked above and then overwritten,
    // which lets one comparison cover all the remaining fields.
    back.selection = theme.selection;
    back.accent_weak = theme.accent_weak;
    EXPECT_EQ(back, theme);
  }
  Theme compact = Theme::default_dark();
  compact.comfortable_density = false;
  compact.reduce_motion = true;
  qw::Style style;
  compact.apply_to_visuals(style, false);
  // Compact density shows as a control height of 24, where the built-in dark theme has 28, and
  // reduced motion as an animation time of 0. Both settings must be recovered from the style
  // alone.
  EXPECT_EQ(style.spacing.interact_height, 24.0f);
  EXPECT_EQ(style.visuals.animation_time, 0.0f);
  const Theme back = Theme::from_style(style);
  EXPECT_FALSE(back.comfortable_density);
  EXPECT_TRUE(back.reduce_motion);
}

}  // namespace
}  // namespace qz::ivask
