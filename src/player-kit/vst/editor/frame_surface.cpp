/*
 * Runs the editor on a thread of its own and reaches the host through the callbacks of a
 * descriptor. attach_frame_surface starts the thread and blocks until EditorThread::run has a
 * canvas; after that, FrameSurface::post and stop reach the loop through the shared ControlChannel
 * and the atomic stop flag. Each pass drains the messages, turns polled host records into toolkit
 * events, draws and presents a frame if something asks for one, and then waits in the host's wait
 * call. The gesture is finished and the canvas freed on the editor thread, before the join in stop
 * returns.
 */
#include "player-kit/vst/editor/frame_surface.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <utility>

#include "ivask-kit/i18n/language.hpp"
#include "platform/thread/thread.hpp"
#include "platform/window/memory.hpp"

namespace qz::player_kit::vst {

namespace qw = qz::window;
namespace rec = vst3::surface_record;
using Clock = std::chrono::steady_clock;

// Refuses a message when the channel is closed or already holds kControlChannelMessages entries,
// so the sender does not wait for a slow frame. Messages queued before closing can still be
// received, oldest first.
bool ControlChannel::try_send(const SurfaceMessage& m) {
  std::lock_guard guard(lock);
  if (closed || messages.size() >= kControlChannelMessages) return false;
  messages.push_back(m);
  return true;
}

std::optional<SurfaceMessage> ControlChannel::try_receive() {
  std::lock_guard guard(lock);
  if (messages.empty()) return std::nullopt;
  SurfaceMessage m = messages.front();
  messages.pop_front();
  return m;
}

namespace {

// A code without a case gives nullopt, and read_records then drops the event instead of passing on
// a wrong key.
std::optional<qw::Key> kit_key(std::uint32_t code) {
  using vst3::SurfaceKey;
  switch (static_cast<SurfaceKey>(code)) {
    case SurfaceKey::arrow_down: return qw::Key::arrow_down;
    case SurfaceKey::arrow_left: return qw::Key::arrow_left;
    case SurfaceKey::arrow_right: return qw::Key::arrow_right;
    case SurfaceKey::arrow_up: return qw::Key::arrow_up;
    case SurfaceKey::escape: return qw::Key::escape;
    case SurfaceKey::tab: return qw::Key::tab;
    case SurfaceKey::backspace: return qw::Key::backspace;
    case SurfaceKey::enter: return qw::Key::enter;
    case SurfaceKey::space: return qw::Key::space;
    case SurfaceKey::del: return qw::Key::del;
    case SurfaceKey::home: return qw::Key::home;
    case SurfaceKey::end: return qw::Key::end;
    case SurfaceKey::page_up: return qw::Key::page_up;
    case SurfaceKey::page_down: return qw::Key::page_down;
    case SurfaceKey::a: return qw::Key::a;
    case SurfaceKey::c: return qw::Key::c;
    case SurfaceKey::v: return qw::Key::v;
    case SurfaceKey::x: return qw::Key::x;
    case SurfaceKey::y: return qw::Key::y;
    case SurfaceKey::z: return qw::Key::z;
    default: return std::nullopt;  // keys the toolkit has no name for
  }
}

// Appends one code point as one to four UTF-8 bytes. U+20AC takes the three-byte branch: 0xE0 | 2,
// 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. read_records has already refused surrogates and
// values above 0x10FFFF, so four bytes are enough.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

SurfaceClient::Polled read_records(SurfaceClient& client, const vst3::SurfaceInputRecord* records, std::size_t count) {
  SurfaceClient::Polled out;
  for (std::size_t i = 0; i < count; ++i) {
    const vst3::SurfaceInputRecord& r = records[i];
    // Each record carries the full modifier state, so it replaces what the client held before the
    // event is built. The state of the last record stays in the client after the poll.
    qw::Modifiers& m = client.modifiers;
    m.shift = (r.modifiers & vst3::kModifierShift) != 0;
    m.ctrl = (r.modifiers & vst3::kModifierCtrl) != 0;
    m.alt = (r.modifiers & vst3::kModifierAlt) != 0;
    m.command = (r.modifiers & vst3::kModifierCommand) != 0;
    const qw::Vec2 at{r.x, r.y};
    switch (r.kind) {
      case rec::kPointerMoved: out.events.emplace_back(qw::PointerMoved{at}); break;
      case rec::kButtonPressed:
      case rec::kButtonReleased: {
        if (r.arg > 2) break;
        const qw::PointerButton b = r.arg == 0   ? qw::PointerButton::primary
                                    : r.arg == 1 ? qw::PointerButton::secondary
                                                 : qw::PointerButton::middle;
        out.events.emplace_back(qw::PointerButtonEvent{at, b, r.kind == rec::kButtonPressed, m});
        break;
      }
      case rec::kPointerLeft: out.events.emplace_back(qw::PointerGone{}); break;
      case rec::kWheel: out.events.emplace_back(qw::WheelEvent{at, m}); break;
      case rec::kKeyPressed:
      case rec::kKeyReleased:
        if (r.code < 1 || r.code > vst3::kMaxSurfaceKey) break;
        if (const auto key = kit_key(r.code))
          out.events.emplace_back(qw::KeyEvent{*key, r.kind == rec::kKeyPressed, false, m});
        break;
      case rec::kText: {
        if ((r.code >= 0xD800 && r.code <= 0xDFFF) || r.code > 0x10FFFF) break;
        std::string text;
        append_utf8(text, r.code);
        out.events.emplace_back(qw::TextEvent{std::move(text)});
        break;
      }
      // A later record overwrites an earlier one, so a poll reports just its last look and its
      // last language. A language number above 9 becomes 0.
      case rec::kDarkMode: out.look = r.arg != 0 ? 1 : 0; break;
      case rec::kLanguage: out.language = static_cast<std::uint8_t>(r.arg <= 9 ? r.arg : 0); break;
      default: break;
    }
  }
  return out;
}

SurfaceClient::Polled SurfaceClient::poll_input() {
  vst3::SurfaceInputRecord records[kPollRecords] = {};
  const std::uint32_t got = descriptor.poll_input(descriptor.context, records, kPollRecords);
  // The count comes from the host; capping it at kPollRecords keeps the read inside the local
  // array.
  return read_records(*this, records, std::min<std::uint32_t>(got, kPollRecords));
}

void SurfaceClient::present(const std::uint32_t* pixels, std::size_t count, std::uint32_t width, std::uint32_t height) {
  // Multiplied in 64 bits, since two 32-bit sides can overflow: 65536 x 65536 would wrap to 0. The
  // callback gets no buffer length, so a frame larger than the pixels at hand is dropped here.
  const std::uint64_t n = std::uint64_t{width} * height;
  if (n < 1 || n > count) return;
  descriptor.present_frame(descriptor.context, reinterpret_cast<const std::uint8_t*>(pixels), width, height);
}

void SurfaceClient::set_cursor(std::uint32_t kind) {
  // The host is called only when the kind changes. The loop asks for the same cursor after every
  // frame, so repeats stop here.
  if (kind == last_cursor) return;
  last_cursor = kind;
  descriptor.set_cursor(descriptor.context, kind);
}

// Converts to whole milliseconds within 1 to 100. A sum that would overflow 64 bits keeps the
// preset 100; 16,700,000 ns becomes 16 ms, and 400,000 ns would become 0 but is raised to 1.
void SurfaceClient::wait(std::uint64_t seconds, std::uint64_t nanoseconds) {
  std::uint32_t ms = 100;
  if (seconds <= std::numeric_limits<std::uint64_t>::max() / 1000) {
    const std::uint64_t total = seconds * 1000 + nanoseconds / 1000000;
    if (total >= seconds * 1000) ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 100));
  }
  if (ms == 0) ms = 1;
  (void)descriptor.wait_input(descriptor.context, ms);
}

void FrameSurface::post(const SurfaceMessage& m) {
  switch (m.kind) {
    case SurfaceMessage::resize:
      if (!surface_size_ok(m.width, m.height)) return;
      break;
    case SurfaceMessage::scale:
      // A NaN would pass through the std::clamp in the loop unchanged and reach the screen size,
      // so it is refused before it is queued.
      if (!std::isfinite(m.scale_factor)) return;
      break;
    case SurfaceMessage::focus: break;
    // The flag is set before the send, so closing works even when the channel is full and the
    // message is lost.
    case SurfaceMessage::close: stop_->store(true); break;
  }
  (void)channel_->try_send(m);
}

// Ends the loop and waits for the thread. A second call, such as the one from the destructor,
// finds the thread no longer joinable and returns. It must not run on the editor thread, which
// would then join itself.
void FrameSurface::stop() {
  stop_->store(true);
  (void)channel_->try_send({SurfaceMessage::close});
  {
    std::lock_guard guard(channel_->lock);
    channel_->closed = true;
  }
  if (thread_.joinable()) thread_.join();
}

namespace {

struct EditorThread {
  SurfaceClient client;
  std::unique_ptr<EditorApp> app;
  std::uint32_t width;
  std::uint32_t height;
  float scale;
  std::shared_ptr<ControlChannel> channel;
  std::shared_ptr<std::atomic<bool>> stop;
  // Fulfilled once the canvas exists. If run returns earlier, destroying this object breaks the
  // promise and wakes the attach with an exception.
  std::promise<void> ready;

  void run() {
    if (stop->load()) {
      app->finish_gesture();
      return;
    }
    std::optional<EditorCanvas> canvas = EditorCanvas::make(false);
    if (!canvas) return;  // the waiting attach sees the broken promise
    canvas->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    const Clock::time_point start = Clock::now();
    // A repaint deadline; GCC's flow analysis misreads an optional here.
    Clock::time_point deadline = start;
    // The first deadline is the start time, so the first pass is already due.
    bool has_deadline = true;
    scale = std::clamp(scale, 0.5f, 4.0f);
    std::uint8_t focus = 1;
    bool rendered_once = false;
    ready.set_value();
    while (!stop->load()) {
      const Clock::time_point pass_start = Clock::now();
      bool ended = false;
      while (auto m = channel->try_receive()) {
        switch (m->kind) {
          case SurfaceMessage::resize:
            width = std::max<std::uint32_t>(m->width, 1);
            height = std::max<std::uint32_t>(m->height, 1);
            break;
          case SurfaceMessage::scale: scale = std::clamp(m->scale_factor, 0.5f, 4.0f); break;
          case SurfaceMessage::focus: focus = m->focus_state; break;
          case SurfaceMessage::close: ended = true; break;
        }
        // Any message makes a frame due in this same pass, because the time read below cannot be
        // earlier than this one.
        deadline = Clock::now();
        has_deadline = true;
      }
      if (ended || stop->load()) break;
      SurfaceClient::Polled polled = client.poll_input();
      if (polled.language || polled.look) {
        // Changes to the toolkit context are made under the toolkit's frame lock, the same lock
        // that is held when the canvas is destroyed.
        std::lock_guard lock(toolkit_frame_lock());
        if (polled.language) ivask::window::set_language(*canvas->ctx, ivask::Language{*polled.language});
        if (polled.look)
          canvas->ctx->memory_write(
              [&](qw::Memory& mem) { mem.insert_temp(qw::Id::make(kHostFinishKey), *polled.look == 1); });
      }
      const Clock::time_point now = Clock::now();
      bool due = false;
      if (has_deadline && now >= deadline) {
        due = true;
        has_deadline = false;
      }
      // Read into a variable first, so the app is asked on each pass that gets here, even when
      // another reason already calls for a frame.
      const bool wanted = app->wants_repaint();
      const bool frame = due || polled.setting() || wanted || !polled.events.empty() || !rendered_once;
      if (frame) {
        rendered_once = true;
        qw::InputFrame input;
        input.time = std::chrono::duration<double>(now - start).count();
        input.focused = focus != 0;
        // The toolkit works in points, not pixels: a surface 1200 pixels wide at scale 2 is 600
        // points wide.
        input.screen = {{0, 0}, {static_cast<float>(width) / scale, static_cast<float>(height) / scale}};
        input.pixels_per_point = scale;
        input.events = std::move(polled.events);
        const std::optional<double> after = canvas->run_frame(std::move(input), *app, width, height, scale);
        client.present(canvas->pixels.data(), canvas->pixels.size(), width, height);
        client.set_cursor(vst3::surface_cursor::kDefault);
        // The frame just drawn decides when the next one is due; without a value, only input, a
        // message, a setting or the app brings another.
        has_deadline = after.has_value();
        if (after)
          deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*after));
      }
      if (stop->load()) break;
      const Clock::time_point after_pass = Clock::now();
      Clock::time_point until;
      if (frame) {
        // Paces drawn frames at 16 ms from the start of the pass. If a frame takes 5 ms and asks
        // for no other, the wait is 11 ms. If it asks for one 100 ms later, the wait is cut to 25
        // ms, so that messages and the stop flag are looked at again.
        until = pass_start + std::chrono::milliseconds(16);
        if (has_deadline) until = std::max(until, deadline);
        until = std::min(until, after_pass + std::chrono::milliseconds(25));
      } else {
        until = has_deadline ? std::min(deadline, after_pass + std::chrono::milliseconds(25))
                             : after_pass + std::chrono::milliseconds(25);
      }
      // The pass has used up its time, so the next one starts without a wait.
      if (until <= after_pass) continue;
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - after_pass).count();
      client.wait(static_cast<std::uint64_t>(wait / 1000000000), static_cast<std::uint64_t>(wait % 1000000000));
    }
    app->finish_gesture();
    // The canvas is reset by hand because it was declared before this lock: left to scope exit, it
    // would be destroyed after the lock is released.
    std::lock_guard lock(toolkit_frame_lock());
    canvas.reset();
  }
};

}  // namespace

namespace surface {

std::expected<std::unique_ptr<FrameSurface>, std::string> attach_frame_surface(
    std::unique_ptr<EditorApp> app, const vst3::FrameSurfaceDescriptor& descriptor, std::uint32_t width,
    std::uint32_t height, float scale) {
  if (!surface_size_ok(width, height) || !std::isfinite(scale)) return std::unexpected("Invalid frame surface size");
  auto channel = std::make_shared<ControlChannel>();
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  auto body = std::make_shared<EditorThread>(EditorThread{
      SurfaceClient{descriptor, UINT32_MAX, {}}, std::move(app), width, height, scale, channel, stop_flag, {}});
  // Taken before body moves into the thread's closure, after which this function can no longer
  // reach the promise.
  std::future<void> ready = body->ready.get_future();
  // The thread holds the only reference, so a thread that ends early
  // breaks the promise the attach waits on.
  auto thread = platform::spawn_named("ivask-editor", [body = std::move(body)]() mutable {
    body->run();
    body.reset();
  });
  if (!thread) return std::unexpected(thread.error());
  try {
    ready.get();
  } catch (...) {
    stop_flag->store(true);
    // The thread must be joined before its std::thread is destroyed, or the program would be
    // terminated.
    thread->join();
    return std::unexpected("editor thread ended before it was ready");
  }
  return std::make_unique<FrameSurface>(std::move(channel), std::move(stop_flag), std::move(*thread));
}

}  // namespace surface

}  // namespace qz::player_kit::vst
