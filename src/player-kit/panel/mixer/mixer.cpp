/*
 * Splits the lower region into stage and strip and draws both: show passes the built-in panel
 * functions to show_hosting, which draws the stage first and then fills the strip. Because the
 * panels arrive as a table of calls, a caller can put others in their place. Stage and strip share
 * one take and one action slot, so a strip panel that writes later in the same frame replaces the
 * stage's audition.
 */
#include "player-kit/panel/mixer/mixer.hpp"

#include <algorithm>
#include <cstdio>

#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/panel/gesture/gesture.hpp"
#include "player-kit/panel/mixer/hosted.hpp"
#include "player-kit/panel/mood/mood_dial.hpp"
#include "player-kit/panel/phrasing/phrasing.hpp"
#include "player-kit/panel/sound/sound_panel.hpp"
#include "player-kit/panel/stage/stage.hpp"
#include "player-kit/panel/technique/technique.hpp"
#include "player-kit/surface/front.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::mixer {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;

namespace {

// The playing stage, from the frame's context and the take.
std::optional<sync::AuditionCommand> stage_of_take(qw::Ui& ui, Rect rect, const StageInput& in, const PanelContext& s,
                                                   const player::Settings& take) {
  StageModel model;
  model.lane_labels = {in.snare, in.bass_drum, in.hats, in.cymbals};
  model.role_name = in.role_label;
  model.hint = in.press;
  model.score = s.score;
  model.beat_position = s.play_position;
  model.accent = with_alpha(in.accent, 255);
  model.force = take.effort;
  model.role = s.role();
  model.playing = s.playing;
  // The contact comes back packed in one integer; touched tells whether there is one, so it is
  // asked before contact_command unpacks the value.
  const std::uint64_t contact = action::show_stage(model, ui, rect, in.id);
  if (!stage::touched(contact)) return std::nullopt;
  return stage::contact_command(contact);
}

void performance_panels(const HostedPanels& hosted, qw::Ui& strip_ui, Rect strip, const PanelContext& s,
                        player::Settings& take, PanelAction& action) {
  const float w = strip.width();
  // Five edges bound four columns: column i runs from edges[i] to edges[i + 1]. A strip 800 points
  // wide starting at x = 0 splits at 180, 411.2 and 612.
  const std::array<float, 5> edges{strip.min.x, strip.min.x + kColumnSplits[0] * w, strip.min.x + kColumnSplits[1] * w,
                                   strip.min.x + kColumnSplits[2] * w, strip.max.x};
  const std::array<std::pair<const PanelCall*, std::string_view>, 4> panels{{{&hosted.mood, "mood"},
                                                                             {&hosted.gesture, "gesture"},
                                                                             {&hosted.phrasing, "phrasing"},
                                                                             {&hosted.technique, "technique"}}};
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const Rect column{{edges[i], strip.min.y}, {edges[i + 1], strip.max.y}};
    qw::Ui column_ui = strip_ui.child(column, panels[i].second);
    (*panels[i].first)(column_ui, column, s, take, action);
  }
  for (std::size_t i = 1; i < 4; ++i)
    strip_ui.painter().line_segment({edges[i], strip.min.y + panel_layout::kColumnRuleInset},
                                    {edges[i], strip.max.y - panel_layout::kColumnRuleInset}, {1, kRule});
}

}  // namespace

// The bounds take over below about 296 and above about 497 points of region height.
float strip_height(float region_height) { return std::clamp(kStripShare * region_height, kStripMin, kStripMax); }

Areas areas(Rect region) {
  // The strip hangs from the region's bottom and the stage takes what is left less a gap above and
  // below, so the stage has a positive height only if the region is more than 16 points taller
  // than the strip.
  const float hs = strip_height(region.height());
  return {{{region.min.x + panel_layout::kAreaMargin, region.min.y + kStageGap},
           {region.max.x - panel_layout::kAreaMargin, region.max.y - hs - kStageGap}},
          {{region.min.x, region.max.y - hs}, region.max}};
}

std::string signed_text(int value) {
  char digits[16];
  // The digits are printed without their sign, since %d would put an ASCII hyphen before a
  // negative number. Zero counts as positive and gives "+0".
  std::snprintf(digits, sizeof digits, "%d", value < 0 ? -value : value);
  return std::string(value < 0 ? "\xE2\x88\x92" : "+") + digits;
}

std::string level_text(int db) {
  if (db < kDbMin + 1) return "\xE2\x88\x92\xE2\x88\x9E";
  return signed_text(db) + " dB";
}

const HostedPanels& installed_panels() {
  // Built once, on the first call. The initialisers go by position: stage, mood, gesture,
  // phrasing, technique, sound.
  static const HostedPanels panels{stage_of_take,     mood_dial,       gesture::show,
                                   phrasing_controls, technique::show, sound::show};
  return panels;
}

void show_hosting(const HostedPanels& hosted, qw::Ui& ui, Rect region, const PanelContext& s, player::Settings& take,
                  PanelAction& action) {
  const Areas a = areas(region);
  sk::paint_plate(ui.painter(), a.stage.expand(2));
  const StageInput stage{ui.id().with(kStageId), role_label(s),      s.accent,       s.text("press"),
                         s.text("snare"),        s.text("bassDrum"), s.text("hats"), s.text("cymbals")};
  // An untouched stage leaves the slot as the caller set it.
  if (const auto contact = hosted.stage(ui, a.stage, stage, s, take)) action = PanelAction::audition(*contact);

  qw::Ui strip_ui = ui.child(a.strip, "strip");
  const std::uint8_t role = s.role();
  const bool voice = sound::voice_panel_open(ui.ctx(), role);
  // The sound panel gets the whole strip, and the return skips the textured face below. Past this
  // point an open voice panel means the role is drums.
  if (voice && role != player::kDrumsRole) {
    hosted.sound(strip_ui, a.strip, s, take, action);
    return;
  }
  sk::paint_textured_face(hardware_style(s).face, 0, strip_ui.painter(), a.strip);
  if (voice)
    kit_mixer(strip_ui, a.strip, s, take, action);
  else
    performance_panels(hosted, strip_ui, a.strip, s, take, action);
}

void show(qw::Ui& ui, Rect region, const PanelContext& s, player::Settings& take, PanelAction& action) {
  show_hosting(installed_panels(), ui, region, s, take, action);
}

}  // namespace qz::player_kit::mixer
