/*
 * Moves editor edits to the host's component handler and keeps the handler's reference count
 * balanced. The handler, the edit queue and the view list each have their own lock, and what is
 * taken out under a lock is acted on after it. Sending borrows a reference first, so a handler
 * replaced meanwhile stays alive until the call ends.
 */
#include "player-kit/vst/controller/link.hpp"

#include "player-kit/vst/editor/view.hpp"

#include <utility>
#include <vector>

namespace qz::player_kit::vst {

namespace {

void add_ref(vst3::IComponentHandler* h) { h->table->unknown.addRef(h); }
void release(vst3::IComponentHandler* h) {
  if (h != nullptr) h->table->unknown.release(h);
}

}  // namespace

void HostEdit::send(vst3::IComponentHandler* handler) const {
  const auto* t = handler->table;
  switch (kind) {
    case begin: (void)t->beginEdit(handler, id); break;
    case perform: (void)t->performEdit(handler, id, value); break;
    case end: (void)t->endEdit(handler, id); break;
    case restart: (void)t->restartComponent(handler, vst3::kParamValuesChanged); break;
    default: break;
  }
}

ControllerLink::ControllerLink() {
  // Room for the usual traffic between two flushes, made up front.
  pending_.resize(kReservedEdits);
  pending_.clear();
}

ControllerLink::~ControllerLink() { close(); }

vst3::tresult ControllerLink::set_component_handler(vst3::IComponentHandler* handler) {
  // A closed link takes no new handler but still lets the old one go, and reports success.
  if (handler != nullptr && closed()) handler = nullptr;
  // The new reference is taken before the old one is released, so setting the same handler again
  // cannot drop its count to zero in between.
  if (handler != nullptr) add_ref(handler);
  vst3::IComponentHandler* previous = nullptr;
  {
    auto guard = handler_lock_.lock();
    if (!guard.owns()) {
      release(handler);
      return vst3::kResultFalse;
    }
    previous = std::exchange(handler_, handler);
  }
  release(previous);
  return vst3::kResultOk;
}

vst3::IComponentHandler* ControllerLink::take_handler_reference() {
  auto guard = handler_lock_.lock();
  if (!guard.owns() || handler_ == nullptr) return nullptr;
  add_ref(handler_);
  return handler_;
}

void ControllerLink::send_now(const HostEdit& edit) {
  if (closed()) return;
  vst3::IComponentHandler* handler = take_handler_reference();
  if (handler == nullptr) return;
  edit.send(handler);
  release(handler);
}

void ControllerLink::enqueue(const HostEdit& edit) {
  if (closed()) return;
  auto guard = queue_lock_.lock();
  if (!guard.owns()) return;
  // At 4096 waiting edits the oldest is dropped, so the newest values still get through.
  if (pending_.size() >= kMaxQueuedEdits) pending_.pop_front();
  pending_.push_back(edit);
}

std::size_t ControllerLink::queued() {
  auto guard = queue_lock_.lock();
  return guard.owns() ? pending_.size() : 0;
}

void ControllerLink::flush_edits() {
  std::vector<HostEdit> drained;
  {
    auto guard = queue_lock_.lock();
    if (!guard.owns()) return;
    if (closed()) {
      pending_.clear();
      return;
    }
    // Copied out in order, so more edits can be queued while the host handles these.
    drained.assign(pending_.begin(), pending_.end());
    pending_.clear();
  }
  if (drained.empty()) return;
  vst3::IComponentHandler* handler = take_handler_reference();
  if (handler == nullptr) return;
  for (const HostEdit& edit : drained) {
    // The link may be closed during a handler call, so this is checked before each edit.
    if (closed()) break;
    edit.send(handler);
  }
  release(handler);
}

void ControllerLink::add_view(const std::shared_ptr<ViewLink>& view) {
  auto guard = views_lock_.lock();
  if (!guard.owns()) return;
  // Pruning on each addition keeps closed editors from piling up in the list.
  std::erase_if(views_, [](const std::weak_ptr<ViewLink>& v) { return v.expired(); });
  views_.push_back(view);
}

void ControllerLink::close() {
  // Set first, so new edits are refused during the teardown. Closing again, as when the destructor
  // follows terminate(), finds nothing left to detach or release.
  closed_.store(1);
  std::vector<std::weak_ptr<ViewLink>> views;
  {
    auto guard = views_lock_.lock();
    if (guard.owns()) views.swap(views_);
  }
  for (const auto& weak : views)
    if (auto view = weak.lock()) detach_view(*view);
  {
    auto guard = queue_lock_.lock();
    if (guard.owns()) pending_.clear();
  }
  vst3::IComponentHandler* previous = nullptr;
  {
    auto guard = handler_lock_.lock();
    if (guard.owns()) previous = std::exchange(handler_, nullptr);
  }
  release(previous);
}

}  // namespace qz::player_kit::vst
