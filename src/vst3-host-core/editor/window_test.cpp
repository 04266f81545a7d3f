// Our own plug-in's editor in a top-level window of the host's own, on an
// Xvfb display the test starts: the plug-in's child window lives inside it
// and is drawn from the window thread's run loop.

#include "vst3-host-core/editor/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/window/xvfb_testing.hpp"
#include "vst3-host-core/bundle/registry.hpp"
#include "vst3-host-core/runtime/plugin_insert.hpp"
#include "vst3-host-core/runtime/plugin_instance.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qz::vst3_host::editor {
namespace {

// Loads the bundle named by `QZ_OWN_BUNDLE` and opens its first class at 48000 Hz with 256 as the
// last argument. A failure at any step gives nullptr, which the test asserts against.
std::shared_ptr<PluginInsert> our_insert() {
  ModuleRegistry registry;
  auto module = registry::shared_module_for(registry, QZ_OWN_BUNDLE);
  if (!module) return nullptr;
  auto classes = registry::class_records(**module, QZ_OWN_BUNDLE);
  if (!classes || classes->empty()) return nullptr;
  auto instance = PluginInstance::open(*module, (*classes)[0], "quen-zarvo", 48000.0, 256);
  if (!instance) return nullptr;
  return PluginInsert::create(std::move(*instance));
}

// The top-level window of that class, and how many children it has.
std::optional<std::pair<Window, unsigned>> find_editor_window(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  std::optional<std::pair<Window, unsigned>> found;
  // Only direct children of the root are searched, so a window manager that reparents windows
  // would hide the editor from this lookup.
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) return found;
  for (unsigned i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    // Windows without a class hint are skipped. On success both hint strings belong to the caller
    // and are freed below, whether or not the class matched.
    if (XGetClassHint(d, children[i], &hint) != 0) {
      if (std::string(hint.res_class) == kEditorWindowClass) {
        Window r2 = 0, p2 = 0, *inner = nullptr;
        unsigned m = 0;
        // Just the child count is wanted, so the list is freed at once; it is null when there are
        // no children.
        XQueryTree(d, children[i], &r2, &p2, &inner, &m);
        if (inner != nullptr) XFree(inner);
        found = std::pair{children[i], m};
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(EditorWindow, SizesOfTheClientArea) {
  EXPECT_EQ(editor_window_size(std::nullopt), std::make_pair(960u, 600u));
  // Both axes lie below their minimum and are raised separately; the next case does the same at
  // the upper limits.
  EXPECT_EQ(editor_window_size(std::pair{100, 100}), std::make_pair(320u, 200u));
  EXPECT_EQ(editor_window_size(std::pair{5000, 3000}), std::make_pair(3840u, 2160u));
}

TEST(EditorWindow, OurEditorOpensInsideAndClosesByTheCloseBox) {
  if (!window::testing::XvfbDisplay::ready()) GTEST_SKIP() << "Xvfb is not available";
  auto insert = our_insert();
  ASSERT_NE(insert, nullptr);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // Round 0 ends through the close box and round 1 through `stop_thread`. Both use the same
  // insert, so its instance must be able to create a view again after the first was torn down.
  for (int round = 0; round < 2; ++round) {
    auto window = EditorWindow::spawn(insert, {"Quen Zarvo", 1.0f});
    ASSERT_TRUE(window) << window.error().message();
    EXPECT_TRUE((*window)->alive());
    auto found = find_editor_window(d);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, 1u) << "the plug-in's child window is inside";
    XWindowAttributes a{};
    XGetWindowAttributes(d, found->first, &a);
    // 1080 x 670 lies within the clamp limits, so the size reported by the view must come through
    // unchanged.
    EXPECT_EQ(a.width, 1080);
    EXPECT_EQ(a.height, 670);
    // Drawn from the window thread's run loop: the child stops being black.
    Window r = 0, p = 0, *inner = nullptr;
    unsigned m = 0;
    XQueryTree(d, found->first, &r, &p, &inner, &m);
    // Guards the `inner[0]` below, which needs a non-empty list.
    ASSERT_EQ(m, 1u);
    const Window child = inner[0];
    XFree(inner);
    bool drawn = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!drawn && std::chrono::steady_clock::now() < until) {
      // The image is fetched again on each attempt, since drawing happens on the window thread at
      // its own pace; the deadline of 20 seconds bounds the wait.
      if (XImage* image = XGetImage(d, child, 0, 0, 1080, 670, AllPlanes, ZPixmap)) {
        // Samples a sparse grid of at most 19 rows by 27 columns, 513 pixels, and stops at the
        // first that isn't black. The mask ignores bits above the 24 colour bits.
        for (int y = 0; y < 670 && !drawn; y += 37)
          for (int x = 0; x < 1080 && !drawn; x += 41) drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
        XDestroyImage(image);
      }
      if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(drawn);
    if (round == 0) {
      // The close box: the window manager's delete request.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = found->first;
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
      // With an empty event mask the server delivers the event to the client that created the
      // window, here the editor thread's connection.
      XSendEvent(d, found->first, False, NoEventMask, &e);
      XFlush(d);
      // The thread notices the request on its next pass, so the flag is polled instead of being
      // checked once.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((*window)->alive() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_FALSE((*window)->alive());
    }
    (*window)->stop_thread();
    (*window)->stop_thread();
    EXPECT_FALSE((*window)->alive());
    XSync(d, False);
    // The thread has been joined and its display closed, so no window of that class may remain
    // before the next round.
    EXPECT_FALSE(find_editor_window(d));
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace qz::vst3_host::editor
