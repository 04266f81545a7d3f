#pragma once
// The component's link to the host's IComponentHandler. Editor edits reach
// the host through it, at once or queued and flushed from the host's UI
// thread; the component closes it at terminate and reopens it at
// initialize. Each lock is taken alone, and the handler is always called
// after the lock is released, with a reference taken under it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/vst3/vst3.hpp"
#include "player-kit/vst/controller/poison_lock.hpp"

namespace qz::player_kit::vst {

inline constexpr std::size_t kMaxQueuedEdits = 4096;
inline constexpr std::size_t kReservedEdits = 64;

struct ViewLink;

struct HostEdit {
  enum Kind : std::uint32_t { begin = 0, perform = 1, end = 2, restart = 3 };
  std::uint32_t kind = perform;
  vst3::ParamID id = 0;
  double value = 0.0;

  void send(vst3::IComponentHandler* handler) const;
};

class ControllerLink {
 public:
  ControllerLink();
  ~ControllerLink();
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  vst3::tresult set_component_handler(vst3::IComponentHandler* handler);
  void send_now(const HostEdit& edit);
  void enqueue(const HostEdit& edit);
  void flush_edits();
  void close();
  void reopen() noexcept { closed_.store(0); }
  bool closed() const noexcept { return closed_.load() != 0; }
  std::size_t queued();
  // Each editor view's link, held weakly: closing detaches every live view.
  void add_view(const std::shared_ptr<ViewLink>& view);

 private:
  vst3::IComponentHandler* take_handler_reference();

  PoisonLock handler_lock_;
  vst3::IComponentHandler* handler_ = nullptr;
  PoisonLock queue_lock_;
  std::deque<HostEdit> pending_;
  std::atomic<std::uint8_t> closed_{0};
  PoisonLock views_lock_;
  std::vector<std::weak_ptr<ViewLink>> views_;
};

}  // namespace qz::player_kit::vst
