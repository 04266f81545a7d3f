#pragma once
// The frame surface: how the standalone program shows a plug-in editor
// inside its own window without a native child window. The host passes a
// 48-byte descriptor as the parent of IPlugView::attached with the platform
// type "VelmorFrameSurface"; the editor hands finished frames of R, G, B, A
// pixels to the host, pulls 24-byte input records and sets the cursor
// through the descriptor's four C callbacks, from any thread of its own.
// Both sides (the program's host and our plug-in) build against this.

#include <cstddef>
#include <cstdint>

namespace qz::vst3 {

inline constexpr const char* kPlatformTypeFrameSurface = "VelmorFrameSurface";
inline constexpr std::uint32_t kFrameSurfaceVersion = 1;
inline constexpr std::uint32_t kFrameSurfaceDescriptorSize = 48;

// Six 4-byte fields; the kinds below say which carry what, unused ones are 0.
struct SurfaceInputRecord {
  std::uint32_t kind = 0;
  std::uint32_t arg = 0;        // button; dark flag; language
  std::uint32_t modifiers = 0;  // bit 0 Shift, 1 Ctrl, 2 Alt, 3 Command
  std::uint32_t code = 0;       // key code; Unicode scalar; language again
  float x = 0.0f;               // x or dx in editor points; 1.0 when dark
  float y = 0.0f;               // y or dy in editor points
};
static_assert(sizeof(SurfaceInputRecord) == 24);

namespace surface_record {
inline constexpr std::uint32_t kPointerMoved = 1;
inline constexpr std::uint32_t kButtonPressed = 2;
inline constexpr std::uint32_t kButtonReleased = 3;
inline constexpr std::uint32_t kPointerLeft = 4;
inline constexpr std::uint32_t kWheel = 5;
inline constexpr std::uint32_t kKeyPressed = 6;
inline constexpr std::uint32_t kKeyReleased = 7;
inline constexpr std::uint32_t kText = 8;
inline constexpr std::uint32_t kDarkMode = 10;
inline constexpr std::uint32_t kLanguage = 12;
}  // namespace surface_record

inline constexpr std::uint32_t kModifierShift = 1u << 0;
inline constexpr std::uint32_t kModifierCtrl = 1u << 1;
inline constexpr std::uint32_t kModifierAlt = 1u << 2;
inline constexpr std::uint32_t kModifierCommand = 1u << 3;

// Key codes 1..35 of the surface; 0 is never sent.
enum class SurfaceKey : std::uint32_t {
  arrow_down = 1,
  arrow_left,
  arrow_right,
  arrow_up,
  escape,
  tab,
  backspace,
  enter,
  space,
  insert,
  del,
  home,
  end,
  page_up,
  page_down,
  minus,
  equals,
  period,
  comma,
  digit0,
  digit1,
  digit2,
  digit3,
  digit4,
  digit5,
  digit6,
  digit7,
  digit8,
  digit9,
  a,
  c,
  v,
  x,
  y,
  z,
};
inline constexpr std::uint32_t kMaxSurfaceKey = 35;

// Cursor kinds the editor asks for.
namespace surface_cursor {
inline constexpr std::uint32_t kDefault = 0;
inline constexpr std::uint32_t kPointingHand = 1;
inline constexpr std::uint32_t kText = 2;
inline constexpr std::uint32_t kResizeVertical = 3;
inline constexpr std::uint32_t kResizeHorizontal = 4;
inline constexpr std::uint32_t kGrab = 5;
inline constexpr std::uint32_t kGrabbing = 6;
}  // namespace surface_cursor

extern "C" {
using PresentFrameFn = void (*)(void* context, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);
using PollInputFn = std::uint32_t (*)(void* context, SurfaceInputRecord* records, std::uint32_t capacity);
using WaitInputFn = std::uint8_t (*)(void* context, std::uint32_t timeout_ms);
using SetCursorFn = void (*)(void* context, std::uint32_t cursor);
}

struct FrameSurfaceDescriptor {
  std::uint32_t version = kFrameSurfaceVersion;
  std::uint32_t size = kFrameSurfaceDescriptorSize;
  void* context = nullptr;
  PresentFrameFn present_frame = nullptr;
  PollInputFn poll_input = nullptr;
  WaitInputFn wait_input = nullptr;
  SetCursorFn set_cursor = nullptr;
};
static_assert(sizeof(FrameSurfaceDescriptor) == 48);
static_assert(offsetof(FrameSurfaceDescriptor, present_frame) == 16);
static_assert(offsetof(FrameSurfaceDescriptor, set_cursor) == 40);

}  // namespace qz::vst3
