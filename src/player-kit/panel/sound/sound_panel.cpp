/*
 * Draws a role's sound panel each frame and turns input into edits of the take or into plugin
 * commands. `show` paints the frame and model name, then either hands the rest to
 * `plugin_controls` or draws the program display, encoder and bypass itself. The program list
 * comes from a catalog kept in UI memory under the role's id, which a scan may still be
 * completing. Program choices from the popup and the encoder are held back until the controls are
 * drawn and then written to the take together with an edit action. Drag and double-click state
 * also lives in UI memory, because nothing else here survives between frames.
 */
#include "player-kit/panel/sound/sound_panel.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "base/check.hpp"
#include "ivask-kit/menu/behavior_state.hpp"
#include "ivask-kit/menu/rows.hpp"
#include "ivask-kit/shell/cursor.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-core/parts/score.hpp"
#include "player-kit/menus/preset_menu.hpp"
#include "player-kit/menus/presets_toggle.hpp"
#include "player-kit/menus/track_sound_menu.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;
using sound_design::ProgramKey;

using namespace sound_look;

namespace {

constexpr std::uint8_t kDialStyle = 7;
constexpr float kScrewSlotAngle = 0.5F;
constexpr std::string_view kStartingValueKey = "starting-value";
constexpr std::string_view kDoubleClickKey = "double-click";
constexpr std::string_view kSeparator = " \xC2\xB7 ";  // " · "

// Keyboard focus counts just while the window has input focus too, so the highlight disappears in
// an inactive window.
bool focused(const qw::Ui& ui, const qw::Response& r) { return ui.ctx().input().focused && r.has_focus; }

std::string_view model_typeface(std::uint8_t role) { return role == player::kKeysRole ? "serif" : "script"; }

// A sound row of the preset popup for a program entry.
SoundChoice choice_of(const ProgramKey& key) {
  return std::visit(base::Overloaded{
                        [](const ProgramKey::None&) { return SoundChoice{}; },
                        [](const ProgramKey::Local& l) {
                          // A local program is matched by its id and leaves the digest empty; a
                          // preset below does the reverse.
                          return SoundChoice{SoundChoiceKind::named, l.id, {}};
                        },
                        [](const ProgramKey::Preset& p) {
                          return SoundChoice{SoundChoiceKind::identified, {}, p.digest};
                        },
                    },
                    key.value);
}

// `h` and `l` are the left and right edges, `f` and `g` the top and bottom, and `m` the split
// between the name face and the controls face. The plate goes first and the screws last, so the
// screws lie on top.
void paint_frame(qw::Ui& ui, Rect region, const ivask::HardwareStyle& hw, float h, float l, float f, float g, float m) {
  const qw::Painter& p = ui.painter();
  sk::paint_textured_face(kPlateFace, 1, p, region);
  sk::paint_plate(p, {{region.min.x + kPlateInset.x, region.min.y + kPlateInset.y},
                      {region.max.x - kPlateInset.x, region.max.y - kPlateInset.y}});
  sk::paint_textured_face(hw.face, 0, p, {{h, f}, {m, g}});
  sk::paint_textured_face(kControlFace, 1, p, {{m, f}, {l, g}});
  for (const float x : {region.min.x + kScrewInset.x, region.max.x - kScrewInset.x})
    for (const float y : {region.min.y + kScrewInset.y, region.max.y - kScrewInset.y})
      sk::paint_screw(p, {x, y}, kScrewSlotAngle);
}

// A bypass switch at `at` (the lever up while the sound passes), its lamp
// and its caption across its column from `left` to `right`, orange when
// `marked`.
void paint_bypass_switch(qw::Ui& ui, const ivask::HardwareStyle& hw, float left, float right, Vec2 at, bool up,
                         bool pressed, bool lamp, std::string_view caption, bool marked) {
  sk::paint_toggle_switch(ui.painter(), at, up, pressed);
  sk::paint_indicator_lamp(ui.painter(), {at.x, at.y - kBypassLampRise}, kBypassLampRadius, kMint, lamp);
  fitted_caption(ui, hw, {{left, at.y + kBypassCaptionTop}, {right, at.y + kBypassCaptionBottom}}, caption, 12,
                 marked ? kOrange : kCream);
}

// `index` means something just when `found` is true, since 0 is also a valid entry.
struct Found {
  bool found = false;
  std::size_t index = 0;
};

// A patch of none is not looked up and counts as not found. If a key occurs twice, the first entry
// wins.
Found find_program(const sound_design::ProgramList& list, const ProgramKey& patch) {
  if (patch.tag() == ProgramKey::Tag::none) return {};
  for (std::size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].key == patch) return {true, i};
  return {};
}

// The encoder's new position from this frame's input.
std::uint64_t encoder_position(qw::Ui& ui, const qw::Response& r, std::uint64_t position, std::uint64_t n) {
  // Position 0 means no program, and 1 to `n` stand for the list entries, so there are `n + 1`
  // stops.
  qw::Context& ctx = ui.ctx();
  std::uint64_t e = position;
  // A double click is known at its press; the click its release completes
  // is not a step as well, whether it comes in the same frame or later.
  const qw::Id double_key = r.id.with(kDoubleClickKey);
  const bool completes_double = r.pointer_clicked && ctx.memory_read([&](const qw::Memory& m) {
    return m.get_temp<bool>(double_key).has_value();
  });
  // This branch comes before the plain click, so a press and release in one frame only reset. If
  // the release is still to come, the mark tells a later frame to ignore its click.
  if (r.double_clicked) {
    e = 0;
    if (!r.pointer_clicked) ctx.memory_write([&](qw::Memory& m) { m.insert_temp(double_key, true); });
  } else if (r.clicked && !completes_double) {
    // A click steps forward and wraps: with 3 programs the order is 0, 1, 2, 3 and back to 0.
    e = (position + 1) % (n + 1);
  } else if (r.dragged) {
    // The drag is measured from its press, so it needs the position held then. Adding the whole
    // distance to the current position would count it again each frame.
    const std::uint64_t start = sound::starting_value(ctx, r.id, position);
    // Without a pointer position the distance is zero, which gives the starting position.
    const Vec2 d = ctx.pointer_pos().value_or(ctx.press_origin()) - ctx.press_origin();
    // Moving right or up raises the value, as y grows downwards.
    const double steps = std::round(static_cast<double>(d.x - d.y) / sound::kEncoderDragStep);
    // Clamped while still a double, so a negative result never reaches the unsigned type. From 2
    // of 5, four steps up stop at 5 and four down at 0.
    e = static_cast<std::uint64_t>(std::clamp(static_cast<double>(start) + steps, 0.0, static_cast<double>(n)));
  }
  // Forgets the start once the drag is over, so that the next drag begins from the position it
  // finds.
  if (!r.dragged) sound::clear_starting_value(ctx, r.id);
  // The mark was read above before it is removed here, so the frame of the release, when the
  // button is already up, still sees it.
  if (completes_double || !ctx.primary_down()) ctx.memory_write([&](qw::Memory& m) { m.remove<bool>(double_key); });
  // Keys move one stop from whatever the pointer gave and halt at both ends, unlike a click, which
  // wraps.
  const float k = sk::keyboard_adjust(ui, r);
  if (k > 0 && e < n) ++e;
  if (k < 0 && e > 0) --e;
  return e;
}

}  // namespace

std::string_view sound::track_tone_label(const PanelContext& surface) { return surface.text("dry"); }

// Roles without a program source, such as 2, give no value, and `show` then uses an empty catalog.
std::optional<sound_design::ProgramSourceKind> sound::source_kind(std::uint8_t role) {
  switch (role) {
    case 0: return sound_design::ProgramSourceKind::keys;
    case 1: return sound_design::ProgramSourceKind::bass;
    case 3: return sound_design::ProgramSourceKind::guitar;
    default: return std::nullopt;
  }
}

void sound::store_voice_panel(qw::Context& ctx, std::uint8_t role, bool open) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(voice_panel_id(role), open); });
}

// Returns a shared holder, so the catalog stays alive for the caller even if its entry is dropped
// meanwhile; null when none is stored.
sound::SharedCatalog sound::load_catalog(const qw::Context& ctx, std::uint8_t role) {
  return ctx.memory_read([&](const qw::Memory& m) {
    return m.get_temp<SharedCatalog>(voice_panel_id(role).with(kPresetsKey)).value_or(nullptr);
  });
}

void sound::store_catalog(qw::Context& ctx, std::uint8_t role, sound::SharedCatalog catalog) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(voice_panel_id(role).with(kPresetsKey), std::move(catalog)); });
}

void sound::drop_catalog(qw::Context& ctx, std::uint8_t role) {
  // Taken out under the lock, released after it: the last holder's release
  // may wait for a scan to end, and that must not hold the UI memory.
  SharedCatalog dropped = ctx.memory_write([&](qw::Memory& m) {
    // Must be the same key as in `load_catalog` and `store_catalog`, or the entry stays behind.
    const qw::Id key = voice_panel_id(role).with(kPresetsKey);
    // This copy is taken before the entry is removed, so the removal can't be the last release.
    SharedCatalog held = m.get_temp<SharedCatalog>(key).value_or(nullptr);
    m.remove<SharedCatalog>(key);
    return held;
  });
  dropped.reset();
}

// The first call stores `current`; later calls return that stored value until
// `clear_starting_value`. A drag that began at 2 keeps getting 2 after the position has moved to
// 4.
std::uint64_t sound::starting_value(qw::Context& ctx, qw::Id encoder, std::uint64_t current) {
  return ctx.memory_write([&](qw::Memory& m) {
    const qw::Id key = encoder.with(kStartingValueKey);
    if (const auto stored = m.get_temp<std::uint64_t>(key)) return *stored;
    m.insert_temp(key, current);
    return current;
  });
}

void sound::clear_starting_value(qw::Context& ctx, qw::Id encoder) {
  ctx.memory_write([&](qw::Memory& m) { m.remove<std::uint64_t>(encoder.with(kStartingValueKey)); });
}

// Runs once a frame and works on `take` directly. `action` is written just when something was
// changed or requested, so the caller's value stays otherwise.
void sound::show(qw::Ui& ui, Rect region, const PanelContext& s, player::Settings& take, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const ivask::HardwareStyle hw = hardware_style(s);
  const std::uint8_t role = s.role();
  const float h = region.min.x + 15;
  const float l = region.max.x - 15;
  const float f = region.min.y + 8;
  const float g = region.max.y - 8;
  // The name face takes the left quarter: with edges at 15 and 415 the split is at 115.
  const float m = h + 0.25F * (l - h);
  const float cy = (f + g) / 2;
  paint_frame(ui, region, hw, h, l, f, g, m);

  const std::string_view model = rack_model_name(role, s.catalog);
  const qw::FontId model_font = sk::label_typeface(ui, model_typeface(role), model, 32, false);
  const Vec2 name_centre{(h + m) / 2, cy - 8};
  const Vec2 half{(m - h - 24) / 2, 22.5F};
  const Rect name_rect{name_centre - half, name_centre + half};
  // The shadow is the same label moved by (1, 2), and it has to come before the name that covers
  // it.
  sk::paint_fitted_label(ui.painter(), {name_rect.min + Vec2{1, 2}, name_rect.max + Vec2{1, 2}}, model, model_font,
                         kNameShadow);
  sk::paint_fitted_label(ui.painter(), name_rect, model, model_font, kCream);
  const Rect caption{{h + 12, cy + 17}, {m - 12, cy + 34}};

  // This branch returns before a catalog is loaded, so it starts no scan.
  if (!s.plugin_mode()) {
    fitted_caption(ui, hw, caption, "VST3", 12, kMint);
    plugin_controls(ui, {{m + 4, f}, {l, g}}, s, action);
    return;
  }

  // The catalog: one per opening of the panel, kept in UI memory.
  SharedCatalog catalog = load_catalog(ctx, role);
  // Created on the first frame and stored, because a new catalog in each frame would start a new
  // scan each time. The empty one is made with `scanning` false, so it never reports loading.
  if (!catalog) {
    const auto kind = source_kind(role);
    catalog = kind ? sources(*kind) : std::make_shared<ProgramCatalog>(sound_design::ProgramList{}, false);
    store_catalog(ctx, role, catalog);
  }
  // Read before the list. If the scan ends in between, the list is already complete and the cost
  // is one extra repaint; the other way round, the old list could be shown with no further frame
  // requested.
  const bool loading = catalog->loading();
  if (loading) ctx.request_repaint_after(kLoadingRepaintSeconds);
  // This refers into the catalog, which the local `catalog` keeps alive to the end of the method.
  const sound_design::ProgramList& list = catalog->in_use();
  const std::uint64_t n = list.entries.size();
  const ProgramKey& patch = take.sound.patch;
  const Found chosen = find_program(list, patch);
  // The take names a program that the list lacks, perhaps just until the scan ends. The patch is
  // left as it is, and the display says so.
  const bool unresolved = patch.tag() != ProgramKey::Tag::none && !chosen.found;

  const Color32 accent = opaque_accent(s);
  std::string_view caption_text = track_tone_label(s);
  if (patch.tag() == ProgramKey::Tag::preset) caption_text = s.text("yourSounds");
  if (patch.tag() == ProgramKey::Tag::local) caption_text = s.text("factorySounds");
  fitted_caption(ui, hw, caption, caption_text, 12, accent);

  // Controls layout.
  const float lr = l - 20;
  const float mr = m + 20;
  const float fr = f + 6;
  const float gr = g - 6;
  const float cyr = (fr + gr) / 2;
  // The controls share this width: the display takes 64 percent, the bypass column roughly the
  // last 15, and the encoder what lies between. From 135 to 395 the span is 260, so the display
  // ends at 301.4 and the encoder runs from 310.4 to about 355.2.
  const float span = lr - mr;
  const float display_right = lr - 0.36F * span;
  const float half_height = std::min(0.56F * (gr - fr), 95.0F) / 2;
  const Rect display{{mr, cyr - half_height}, {display_right, cyr + half_height}};
  const float encoder_right = lr - 0.153F * span;
  const Rect encoder{{display_right + 9, fr}, {encoder_right, gr}};
  const Rect bypass_col{{encoder_right + 7, fr}, {lr, gr}};

  // The chosen entry counted from 0, or -1 for no program; empty while nothing was chosen. Holding
  // it back keeps `patch`, a reference into the take, unchanged while the controls are drawn.
  std::optional<int> pending;

  // Display with the preset popup.
  {
    const qw::Painter p = ui.painter().with_clip_rect(display.expand(4));
    sk::paint_inset_panel(p, display, accent);
    const qw::Response r = ui.interact(display, ui.make_id("sound-library"), qw::Sense::click_only());
    const std::string_view choose = s.text("chooseVoice");
    const qw::FontId small = sk::label_typeface(ui, hw.label_typeface, choose, 11, false);
    sk::paint_fitted_label(p, {{display.min.x + 9, display.min.y + 6}, {display.max.x - 9, display.min.y + 22}}, choose,
                           small, kCream);
    std::string name;
    // A missing program reads as "thinking" during the scan, since it may still turn up, and as
    // unavailable after it.
    if (unresolved)
      name = s.text(loading ? "thinking" : "unavailableTone");
    else if (chosen.found)
      name = list.entries[chosen.index].display_name;
    else
      name = track_tone_label(s);
    const Rect name_box{{display.min.x + 20, display.min.y + 27}, {display.max.x - 20, display.max.y - 5}};
    const qw::FontId name_font = sk::label_typeface(ui, hw.label_typeface, name, 21, false);
    sk::paint_fitted_label(p, name_box, name, name_font, r.hovered || focused(ui, r) ? kOrange : kMint);
    const float x = display.max.x - 23;
    const float y = name_box.center().y;
    p.line_segment({x - 4, y - 2}, {x, y + 2}, {1.4F, kCream});
    p.line_segment({x + 4, y - 2}, {x, y + 2}, {1.4F, kCream});
    ui.tooltip(r, choose);
    const std::string described = std::string(choose) + std::string(kSeparator) + name;
    (void)report(ui, r, false, [&] { return AccessDescription{qw::Role::combo_box, true, described, {}, {}, {}}; });

    // No program is passed as an absent choice, not as the default `SoundChoice` that `choice_of`
    // would give.
    const std::optional<SoundChoice> current =
        patch.tag() == ProgramKey::Tag::none ? std::nullopt : std::optional<SoundChoice>(choice_of(patch));
    (void)ivask::MenuButton::show_popup(
        ui, r, r.id.with(ivask::kPopupIdText), std::nullopt, std::max(kPresetMenuMinWidth, display.width()),
        [&](qw::Ui& menu) {
          (void)preset_menu<SharedCatalog>(menu, display, voice_panel_id(role), s.catalog, [&](qw::Ui& rows) {
            std::vector<SoundListEntry> entries;
            // The rows keep the order of `list`, because the index that comes back is used as a
            // position in it.
            entries.reserve(list.entries.size());
            for (const auto& entry : list.entries)
              entries.push_back({entry.display_name, static_cast<std::uint8_t>(entry.key.tag()), choice_of(entry.key)});
            SoundChoiceRecord record;
            bool users = false;
            track_sound_menu(rows, s.catalog, TrackTone{}, current, record, entries, users);
            if (record.set) pending = record.index;
          });
        });
  }

  // Program encoder.
  if (n > 0) {
    // An unresolved patch also sits at 0, so a step up from it picks the first program. The third
    // of 4 entries has position 3 and turns the dial to 0.75. The list isn't empty here, so that
    // division is defined.
    const std::uint64_t position = chosen.found ? chosen.index + 1 : 0;
    const qw::Response r = ui.interact(encoder, ui.make_id("program-encoder"), qw::Sense::click_and_drag());
    const float d = std::clamp(std::min(encoder.height(), encoder.width()) - 28, 32.0F, 68.0F);
    sk::paint_tick_dial(ui.painter(), encoder, d,
                        static_cast<float>(static_cast<double>(position) / static_cast<double>(n)), kDialStyle, hw,
                        true);
    if (focused(ui, r)) ui.painter().circle_stroke({encoder.center().x, cyr}, d / 2 + 2, {1, kOrange});
    // The dial above was painted from the old position; a change shows on the next frame.
    const std::uint64_t e = encoder_position(ui, r, position, n);
    if (r.hovered) ivask::cursor::request(ctx, ivask::CursorIcon::resize_vertical);
    const std::string_view choose = s.text("chooseVoice");
    ui.tooltip(r, choose);
    (void)report(ui, r, e != position, [&] {
      // Reports the new position, not the painted one, so the value agrees with the change flag.
      return AccessDescription{qw::Role::slider, true, std::string(choose), {}, static_cast<double>(e), {}};
    });
    // Back from stops to entries: stop 1 is entry 0, and stop 0 becomes -1. Coming after the
    // popup, this replaces a choice made there in the same frame.
    if (e != position) pending = static_cast<int>(e) - 1;
  }

  // Program bypass.
  {
    const bool b = take.sound.bypass;
    const float x = bypass_col.center().x;
    const qw::Response r = ui.interact(bypass_col, ui.make_id("bypass-program"), qw::Sense::click_only());
    const std::string_view label = s.text("fxBypass");
    // The lever shows the switch alone, while the lamp also needs a program found in the list.
    paint_bypass_switch(ui, hw, bypass_col.min.x, bypass_col.max.x, {x, cyr}, !b, pressed_on(ui, r), !b && chosen.found,
                        label, r.hovered || b || focused(ui, r));
    ui.tooltip(r, label);
    (void)report(ui, r, false,
                 [&] { return AccessDescription{qw::Role::checkbox, true, std::string(label), b, {}, {}}; });
    if (r.clicked) {
      // Written at once, unlike a program choice; a choice pending in the same frame still turns
      // the bypass off below.
      take.sound.bypass = !b;
      action = PanelAction::plain(ActionCode::Edited);
    }
  }

  if (pending) {
    // The sign is tested before the cast, as -1 would turn into a huge index. With 3 entries, 2
    // picks the last, while -1 and 3 both mean no program.
    if (*pending >= 0 && static_cast<std::uint64_t>(*pending) < n)
      take.sound.patch = list.entries[static_cast<std::size_t>(*pending)].key;
    else
      take.sound.patch = ProgramKey::none();
    // A new choice lifts the bypass, so the chosen sound isn't left switched off.
    take.sound.bypass = false;
    action = PanelAction::plain(ActionCode::Edited);
  }
}

// Draws three columns: editor knob, source display and insert bypass. It changes no plugin state
// itself: a click becomes a command in `action`, and the picture follows `s.insert` when that
// changes.
void plugin_controls(qw::Ui& ui, Rect rect, const PanelContext& s, PanelAction& action) {
  // Stands in when there is no insert status, so the code below can read its fields without
  // testing for null.
  static const InsertStatus kNoInsert{};
  const InsertStatus& insert = s.insert ? *s.insert : kNoInsert;
  const ivask::HardwareStyle hw = hardware_style(s);
  const bool loaded = insert.loaded;
  const bool relink = insert.relink != 0;
  const bool has_status = !insert.label.empty();
  const bool searching = insert.discovery_running;
  const bool active = loaded && !insert.bypassed;

  const float f = rect.min.x + 22;
  const float h = rect.max.x - 22;
  const float g = rect.min.y + 6;
  const float l = rect.max.y - 6;
  const float a = (g + l) / 2;
  // The width of the knob column, and the base of the bypass column's. An inner width of 600 gives
  // 96, and the bypass column then gets 0.86 of that, about 82.6.
  const float w = std::clamp(0.16F * (h - f), 76.0F, 117.0F);
  const float u = f + w;

  // Editor knob.
  {
    const qw::Response r = ui.interact({{f, g}, {u, l}}, ui.make_id("native-editor"), qw::Sense::click_only());
    sk::paint_knob(ui.painter(), {(f + u) / 2, a - 5}, 19, pressed_on(ui, r), hw.cap_style);
    const std::string_view label = s.text("openEffect");
    fitted_caption(ui, hw, {{f, a + 30 - 8.5F}, {u, a + 30 + 8.5F}}, label, 12,
                   r.hovered || focused(ui, r) ? kOrange : kCream);
    ui.tooltip(r, label);
    (void)report(ui, r, false,
                 [&] { return AccessDescription{qw::Role::button, !searching, std::string(label), {}, {}, {}}; });
    // The click area stays live during a search, so the click is tested here as well as being
    // reported as disabled.
    if (r.clicked && !searching) action = PanelAction::with_byte(ActionCode::PluginCommand, kPluginOpenEditor);
  }

  const float j = h - 0.86F * w;
  // Source display.
  {
    const float left = u + 12;
    const float right = j - 12;
    const float height = std::clamp(0.6F * (l - g), 68.0F, 91.0F);
    const Rect screen{{left, a - height / 2}, {right, a + height / 2}};
    sk::paint_screen_bezel(ui.painter(), screen, kScreenFace);
    const qw::Response r = ui.interact(screen, ui.make_id("vst-source"), qw::Sense::click_only());
    const bool lit = r.hovered || focused(ui, r);
    const float inner = screen.width() - 24;
    const float cx = screen.center().x;
    std::string_view key = "chooseVst";
    // The order decides which message wins: hover, focus or a search first, then a plugin to
    // relink, then bypass, then ready. With nothing loaded the invitation to choose remains.
    if (lit || searching)
      key = searching ? "vstFind" : "chooseVst";
    else if (relink)
      key = has_status ? std::string_view(insert.label) : "vstRelink";
    else if (insert.bypassed)
      key = "fxBypass";
    else if (active)
      key = "vstReady";
    fitted_caption(ui, hw, {{cx - inner / 2, a - 23}, {cx + inner / 2, a - 7}}, s.text(key), 12,
                   lit ? kOrange : kCream);
    // A name to relink comes first, then a status text, then the loaded plugin's label or, if that
    // is empty, its name. The track's own tone is named when none of these applies.
    std::string name;
    if (relink)
      name = insert.relink_name;
    else if (has_status)
      name = s.text(insert.label);
    else if (loaded && !insert.loaded_label.empty())
      name = insert.loaded_label;
    else if (loaded)
      name = insert.loaded_name;
    else
      name = s.text("dry");
    // Orange marks a name that stands for a relink or a status instead of a working plugin.
    fitted_caption(ui, hw, {{cx - inner / 2, a - 5}, {cx + inner / 2, a + 25}}, name, 21,
                   relink || has_status ? kOrange : kMint);
    const std::string_view choose = s.text("chooseVst");
    ui.tooltip(r, choose);
    (void)report(ui, r, false,
                 [&] { return AccessDescription{qw::Role::button, !searching, std::string(choose), {}, {}, {}}; });
    if (r.clicked && !searching) action = PanelAction::with_byte(ActionCode::PluginCommand, kPluginChooseBundle);
  }

  // Insert bypass.
  {
    const Rect col{{j, g}, {h, l}};
    const float x = (j + h) / 2;
    const qw::Response r = ui.interact(col, ui.make_id("vst-bypass"), qw::Sense::click_only());
    const std::string_view label = s.text("fxBypass");
    // With nothing loaded, the lever is down and the lamp dark as in bypass, but the caption isn't
    // marked for it.
    paint_bypass_switch(ui, hw, j, h, {x, a}, active, pressed_on(ui, r), active, label,
                        insert.bypassed || r.hovered || focused(ui, r));
    ui.tooltip(r, label);
    (void)report(ui, r, false, [&] {
      return AccessDescription{qw::Role::checkbox, loaded, std::string(label), insert.bypassed, {}, {}};
    });
    // Without a loaded plugin there is nothing to bypass, so the click is ignored, in line with
    // the disabled state reported above.
    if (r.clicked && loaded) action = PanelAction::with_byte(ActionCode::PluginCommand, kPluginToggleBypass);
  }
}

}  // namespace qz::player_kit
