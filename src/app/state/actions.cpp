/*
 * Turns the actions of the panels into changes of the application state. apply_action picks the
 * case: take edits mostly go through submit_edit, whole documents through open_document, and the
 * transport writes the atomics for playing, gain and follow. A start with a changed chart only
 * sets start_pending and submits the chart; playing begins once that is prepared. File actions
 * build a record from the document and hand it to a starter, whose job handle stays in file_job
 * and blocks further jobs while it is there.
 */
#include "app/state/actions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "arranger-core/style/catalog.hpp"
#include "base/utf8.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "ivask-kit/theme.hpp"
#include "player-kit/edit_state/edit_merge.hpp"

namespace qz::app {
namespace {

namespace pf = player_kit::performance_file;
using player_kit::ActionCode;

std::string trimmed(const std::string& text) { return std::string(base::utf8::trim(text)); }

// Low byte first: 0x01 followed by 0x5A gives 0x5A01. The caller keeps at + 1 inside the payload.
std::uint16_t payload16(const player_kit::PanelAction& action, std::size_t at) {
  return static_cast<std::uint16_t>(action.payload[at] | (action.payload[at + 1] << 8U));
}

void neutral_sound(player::Sound& sound) {
  sound.kit = player::KitMix{};
  sound.patch = sound_design::ProgramKey::none();
  sound.bypass = false;
}

}  // namespace

pf::PerformanceRecord file_job_record(const player::Document& document, ActionCode code, bool insert_status_present,
                                      std::optional<player::InsertState> insert) {
  pf::PerformanceRecord record{document, std::move(insert)};
  if (code == ActionCode::ExportWav && insert_status_present) {
    // Both takes are reset, not just the selected one, because the record carries both.
    for (player::SharedSettings& take : record.document.takes) {
      take.change([](player::Settings& s) { neutral_sound(s.sound); });
    }
  }
  return record;
}

void start_file_job(AppState& state, const player_kit::PanelAction& action, std::optional<player::InsertState> insert,
                    std::optional<pf::OfflineInsertFactory> factory, const FileJobStarter& starter) {
  // One job at a time; saving or exporting waits for the take being prepared.
  if (state.file_job) return;
  // This return and the one above leave status_key alone, so an ignored request shows nothing.
  if (action.code != ActionCode::OpenFile && state.session.status().preparing) return;
  pf::PerformanceRecord record =
      file_job_record(state.document, action.code, state.insert_status.has_value(), std::move(insert));
  player::SharedScore prepared = state.session.prepared();
  auto job = starter(action, std::string(state.identity.display_name), state.request, std::move(record),
                     std::move(prepared), std::move(factory), state.repaint);
  if (!job) {
    state.status_key = status::kFailed;  // the platform's text is not shown
    return;
  }
  // Cleared only once the job has really started; until then an older message stays.
  state.status_key.reset();
  state.file_job = std::move(*job);
}

void apply_file_action(AppState& state, const player_kit::PanelAction& action, const FileJobStarter& starter) {
  // In the plug-in this keeps the hosted insert of an opened performance in
  // the saved file.
  std::optional<player::InsertState> insert;
  // pending_insert can also hold NoInsert or NotApplicable; only a real InsertState is copied into
  // the record, and it stays pending.
  if (action.code == ActionCode::SaveFile && state.pending_insert) {
    if (const auto* pending = std::get_if<player::InsertState>(&*state.pending_insert)) insert = *pending;
  }
  start_file_job(state, action, std::move(insert), std::nullopt, starter);
}

void AppState::run_file_action(const player_kit::PanelAction& action, std::optional<player::InsertState> insert,
                               std::optional<pf::OfflineInsertFactory> factory) {
  // Takes the insert and the factory from the caller and does not look at pending_insert, unlike
  // apply_file_action.
  start_file_job(*this, action, std::move(insert), std::move(factory), &pf::spawn_job);
}

void AppState::apply_action(window::Context& ctx, const player_kit::PanelAction& action) {
  // Merging lasts only through an unbroken run of Edited actions; anything else between two edits
  // ends the undo step.
  if (action.code != ActionCode::Edited) undo_merge = false;

  // Also drops a waiting start, or playback would begin by itself when the preparation ends. The
  // stores are relaxed, so a reader must not conclude from one value that another has arrived.
  const auto stop = [this] {
    follow->store(0, std::memory_order_relaxed);
    if (mode == AppMode::plugin) document.follow = false;
    start_pending = false;
    output_level->playing.store(0, std::memory_order_relaxed);
  };
  const auto open_or_fail = [this](player::Document doc, InsertArgument insert) {
    if (!open_document(std::move(doc), std::move(insert))) status_key = status::kFailed;
  };

  switch (action.code) {
    case ActionCode::Edited:
      // Asked before the edit goes out, so that the edits of one drag share an undo step.
      undo_merge = player_kit::edit_merge_query(ctx);
      submit_edit();
      return;
    case ActionCode::SetStyle:
      player.take.style = arranger::subgenre_from_code(action.byte());  // 54: the style follows the mood
      submit_edit();
      return;
    case ActionCode::NewPerformance: open_or_fail(player::Document::create(request), insert_arg::NoInsert{}); return;
    case ActionCode::Undo:
    case ActionCode::Redo:
      // The current document goes in so that the opposite direction can return to it. At the end
      // of the history nothing comes back and nothing changes.
      if (std::optional<player::Document> doc = undo.step(action.code == ActionCode::Redo, document)) {
        open_or_fail(std::move(*doc), insert_arg::NotApplicable{});
      }
      return;
    case ActionCode::ShowGuide: guide_open = true; return;
    case ActionCode::Audition: {
      const std::optional<player::OutputLink>& link = session.output();
      // A command that is not queued is dropped silently while the device works; the message
      // appears only with a failed device.
      const bool queued = link && player::AuditionHandle::send(*link, action.audition_command());
      if (!queued && device_failed) status_key = status::kDevice;
      return;
    }
    // Six bytes make three numbers: 01 5A 02 00 04 00 gives flags 0x5A01, first 2 and end 4.
    case ActionCode::SelectRange:
      // Stored as it came, the byte beside the present flag included.
      player.range = {payload16(action, 0), payload16(action, 2), payload16(action, 4)};
      return;
    case ActionCode::ApplyChart:
      player::session::replace_text_if_changed(player.take, trimmed(player.chart_text));
      player.range.flags = 0;  // the present flag and the byte beside it
      submit_edit();
      return;
    case ActionCode::NewTake: {
      status_key.reset();
      std::optional<player::Beats> region;
      // Without a selection the region stays empty, which asks for a new take of the whole chart.
      if (player.range.selected()) region = player::Beats{player.range.first, player.range.end};
      auto accepted = session.apply_edit(player::edit::NewTake{region});
      if (!accepted) {
        status_key = status::kIdentical;
        return;
      }
      // The session hands back the settings it accepted, so the panel shows them before the
      // preparation ends. A refusal leaves player.take as it was.
      player.take = accepted->settings;
      return;
    }
    case ActionCode::CommitGain:
      // Recorded before the level changes, so the step holds the old one. The true lets quick gain
      // changes merge: 0.5, 0.6 and 0.7 in a row become one step.
      undo.record(document, true);
      document.level = player.level;
      // std::clamp would let a NaN through to the output. The document still stores whatever came.
      if (std::isfinite(player.level)) {
        output_level->gain.store(std::clamp(player.level, 0.0F, 1.0F), std::memory_order_relaxed);
      }
      return;
    case ActionCode::StartStop: {
      // Tested before the device, so a failed device never keeps the user from stopping.
      if (output_level->playing.load(std::memory_order_relaxed) != 0) {
        stop();
        return;
      }
      // A start the device cannot play only says so: the follow lever and
      // everything else stay as they are.
      if (!start_pending && device_failed) {
        // A start that is already waiting does not come here, so a second press can cancel it even
        // with the device gone.
        status_key = status::kDevice;
        return;
      }
      follow->store(0, std::memory_order_relaxed);
      if (mode == AppMode::plugin) document.follow = false;
      if (std::exchange(start_pending, false)) {
        // Pressing start again cancels the waiting start.
        output_level->playing.store(0, std::memory_order_relaxed);
        return;
      }
      std::string chart = trimmed(player.chart_text);
      if (chart == player.take.chart) {
        output_level->playing.store(1, std::memory_order_relaxed);
        return;
      }
      // Set before submit_edit, because a refused edit clears it again; set afterwards, it would
      // wait for a preparation that never began.
      start_pending = true;
      player::session::replace_text_if_changed(player.take, std::move(chart));
      // Clears the selected bit alone: 0x0101 becomes 0x0100, where ApplyChart zeroes the whole
      // field.
      player.range.flags &= static_cast<std::uint16_t>(~player_kit::RangeSelection::kSelected);
      submit_edit();
      return;
    }
    case ActionCode::Stop: stop(); return;
    case ActionCode::ResetTake: replace_take(player::Settings::from_request(request)); return;
    case ActionCode::SelectTake: {
      const std::uint8_t take = action.byte();
      // Only takes A and B exist.
      if (take > 1 || take == player.selected_take || session.status().preparing) return;
      player.selected_take = take;
      replace_take(document.takes[take]);
      return;
    }
    case ActionCode::CopyTake: {
      if (session.status().preparing) return;
      // Recorded before the copy overwrites the other take; false keeps it a step of its own.
      undo.record(document, false);
      const std::size_t other = player.selected_take == 1 ? 0 : 1;
      // Copies the document's take, not player.take, which the panels edit directly.
      document.takes[other] = document.active();
      status_key = status::kSaved;
      return;
    }
    case ActionCode::SetLanguage:
      ivask::window::set_language(ctx, ivask::Language{action.byte()});
      ctx.request_repaint();
      return;
    case ActionCode::ToggleFinish: {
      const bool dark = ctx.style()->visuals.dark_mode;
      dark_theme = !dark;
      // Built-in theme 0 is the light one and 1 the dark one.
      ivask::Theme::builtin(ctx, dark ? 0 : 1);
      return;
    }
    case ActionCode::OpenFile:
    case ActionCode::SaveFile:
    case ActionCode::ExportWav:
    case ActionCode::ExportMidi: apply_file_action(*this, action, &pf::spawn_job); return;
    case ActionCode::ToggleFollow: {
      const std::uint8_t next = follow->load(std::memory_order_relaxed) != 0 ? 0 : 1;
      follow->store(next, std::memory_order_relaxed);
      if (mode == AppMode::plugin) document.follow = next != 0;
      output_level->playing.store(0, std::memory_order_relaxed);
      return;
    }
    // These codes do nothing here beyond clearing undo_merge above.
    case ActionCode::Reconnect:
    case ActionCode::OutputSound:
    case ActionCode::PluginCommand:
    case ActionCode::None: return;
  }
}

}  // namespace qz::app
