/*
 * Carries an edit in two steps: submit_edit hands the take on screen to the session, and a posted
 * edit reaches the document later, when poll_session takes its outcome. A refused, failed or
 * unchanged edit puts the session's accepted settings back on screen. start_pending lives across
 * both steps, so playback asked for before a preparation begins once it succeeds. Opening a
 * document follows the same path, with pending_open holding it until then.
 */
#include "app/state/app_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.hpp"

namespace qz::app {

// The follow flag starts as the mode's own number: 0 in the standalone, 1 in the plug-in.
AppState::AppState(player::Session s, const AppIdentity& id, AppMode m, std::shared_ptr<player::RepaintNotifier> r)
    : session(std::move(s)),
      player(player_kit::PlayerState::make(player::ChartRequest::program())),
      document(player::Document::create(player::ChartRequest::program())),
      identity(id),
      follow(std::make_shared<FollowFlag>(static_cast<std::uint8_t>(m))),
      output_level(sync::OutputLevel::create()),
      repaint(std::move(r)),
      mode(m),
      request(player::ChartRequest::program()) {}

Result<AppState, std::string> AppState::make(const AppIdentity& identity, AppMode mode,
                                             std::shared_ptr<player::RepaintNotifier> repaint,
                                             player::BandComposer composer) {
  auto session = player::Session::make(player::ChartRequest::program(), repaint, std::move(composer));
  if (!session) return std::unexpected(player::message(session.error()));
  return AppState(std::move(*session), identity, mode, std::move(repaint));
}

Result<bool, player::PlayerError> AppState::apply_settings(player::SharedSettings settings) {
  // An accepted edit that starts no preparation leaves the generation as it was, so the comparison
  // yields false and the caller must finish the work itself.
  const std::uint64_t before = session.generation();
  auto accepted = session.apply_edit(player::edit::Replace{std::move(settings)});
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  return accepted->generation != before;
}

void AppState::start_playing() {
  output_level->playing.store(1, std::memory_order_relaxed);
  start_pending = false;
}

void AppState::submit_edit() {
  status_key.reset();
  auto posted = apply_settings(player.take);
  if (!posted) {
    status_key = status::kInvalid;
    cancel_start();
    player.take = session.accepted();
    return;
  }
  // start_pending stays set here, so poll_session can still start playback.
  if (*posted) return;  // the result arrives through poll_session
  document.alternate = player.selected_take == 1;
  if (start_pending) start_playing();
}

void AppState::replace_take(player::Settings settings) {
  player.range = {};
  player.chart_text = settings.chart;
  player.take = std::move(settings);
  submit_edit();
}

void AppState::poll_session() {
  if (mode == AppMode::plugin) {
    // In the plug-in the shared gain is the source and both levels follow it.
    const float gain = output_level->gain.load(std::memory_order_relaxed);
    player.level = gain;
    document.level = gain;
  }
  for (player::PreparationOutcome& outcome : session.take_prepared()) {
    const bool prepared = std::holds_alternative<player::outcome::Prepared>(outcome);
    // The first outcome empties pending_open whether or not it matches, so a newer edit discards a
    // waiting open.
    if (std::optional<PendingOpen> open = std::exchange(pending_open, std::nullopt)) {
      // Installed only once exactly its active take is prepared.
      if (prepared && session.accepted() == open->document.active()) {
        load_document(std::move(open->document), std::move(open->insert));
      }
    }
    // Read after the install above, which may have switched sides. The installed take then equals
    // the accepted one, so no undo step is recorded for it.
    const std::size_t selected = player.selected_take == 1 ? 1 : 0;
    if (prepared) {
      // Recorded before the take is overwritten below, so the step holds the old settings.
      if (*document.takes[selected] != session.accepted()) undo.record(document, undo_merge);
      // The edited take already holds these settings unless the worker chose
      // another take number.
      if (player.take != session.accepted()) player.take = session.accepted();
      document.alternate = selected == 1;
      document.takes[selected] = session.shared_accepted();
      if (start_pending) start_playing();
    } else {
      // The document was not touched, so its side is the one to return to.
      player.selected_take = document.alternate ? 1 : 0;
      player.take = session.accepted();
      status_key = std::holds_alternative<player::outcome::Unchanged>(outcome) ? status::kIdentical : status::kInvalid;
      cancel_start();
    }
  }

  if (!file_job) return;
  std::optional<player_kit::performance_file::JobResult> result = file_job->try_receive();
  if (!result) return;
  file_job.reset();
  using player_kit::performance_file::ResultKind;
  switch (result->kind) {
    case ResultKind::written: status_key = status::kSaved; break;
    case ResultKind::cancelled: status_key.reset(); break;
    case ResultKind::failed: status_key = status::kFailed; break;
    case ResultKind::opened: {
      QZ_CHECK(result->opened != nullptr, "an opened result carries its record");
      if (mode == AppMode::standalone) {
        // Playback stops even if the document is then refused.
        start_pending = false;
        output_level->playing.store(0, std::memory_order_relaxed);
      }
      player_kit::performance_file::OpenedRecord& record = *result->opened;
      InsertArgument insert = insert_arg::NoInsert{};
      if (record.insert) insert = std::move(*record.insert);
      if (!open_document(std::move(record.document), std::move(insert))) status_key = status::kFailed;
      break;
    }
  }
}

Result<void, std::string> AppState::open_document(player::Document doc, InsertArgument insert) {
  // The text is discarded; the conversion serves as validation of the whole document, including
  // the inactive take, which the session is not given.
  if (auto text = player::Document::to_json(doc, request); !text) return std::unexpected(std::move(text.error()));
  auto posted = apply_settings(doc.active_take());
  if (!posted) return std::unexpected(player::message(posted.error()));
  if (*posted) {
    pending_open = PendingOpen{std::move(doc), std::move(insert)};
    return {};
  }
  // An older open still waiting must not be installed over this one.
  pending_open.reset();
  load_document(std::move(doc), std::move(insert));
  return {};
}

void AppState::load_document(player::Document doc, InsertArgument insert) {
  const std::size_t a = doc.alternate ? 1 : 0;
  player.take = doc.takes[a];
  player.chart_text = doc.takes[a]->chart;
  player.level = doc.level;
  player.range = {};
  player.selected_take = static_cast<std::uint8_t>(a);
  // A NaN level leaves the gain alone, as std::clamp would pass it through; 1.7 becomes 1.0 here
  // while player.level keeps 1.7.
  if (std::isfinite(doc.level)) {
    output_level->gain.store(std::clamp(doc.level, 0.0F, 1.0F), std::memory_order_relaxed);
  }
  // A standalone stores 0 either way, because its mode number is 0.
  follow->store(doc.follow ? static_cast<std::uint8_t>(mode) : 0, std::memory_order_relaxed);
  document = std::move(doc);
  status_key.reset();
  if (std::holds_alternative<insert_arg::NotApplicable>(insert)) return;
  undo.clear();
  if (auto* state = std::get_if<player::InsertState>(&insert)) {
    // Must follow the reset above, which would otherwise erase this message.
    if (!insert_status) status_key = status::kStandaloneTone;
    pending_insert = PendingInsert(std::move(*state));
  } else {
    pending_insert = PendingInsert(insert_arg::NoInsert{});
  }
}

}  // namespace qz::app
