/*
 * Opens an SDL2 window with an OpenGL 3.3 core context, runs the application in it frame by frame
 * and draws ImGui's output with a small renderer. `run_native` drives the loop: `wait` sleeps
 * until something happens, then `frame` turns the queued SDL events into an input frame, runs the
 * context with the application's callback, uploads changed textures, draws, presents and carries
 * out the window commands the callback left in `Frame`. SDL and GL handles live in `Native`, on
 * which `open` and the destructor work in opposite orders. Hit regions travel from one frame to
 * SDL's hit-test callback, which answers presses before the next frame runs. Colours are
 * premultiplied from the vertex shader to the framebuffer, and blending, font atlas and capture
 * all rely on that.
 */
#include "platform/window/native.hpp"

// Must come before the GL headers: it makes glext.h declare the prototypes of the shader, buffer
// and vertex array functions called below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "base/check.hpp"
#include "platform/window/context_toolkit.hpp"

namespace qz::window {
namespace {

// The three locations match the attribute indices that `open` sets up over ImDrawVert. Example of
// the premultiply: a vertex colour of (1, 0.5, 0, 0.5) leaves as (0.5, 0.25, 0, 0.5).
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 col;
uniform mat4 proj;
out vec2 f_uv;
out vec4 f_col;
void main() {
  f_uv = uv;
  // ImGui's vertex colours are straight: premultiply once here.
  f_col = vec4(col.rgb * col.a, col.a);
  gl_Position = proj * vec4(pos, 0.0, 1.0);
}
)";

// Both factors are premultiplied, so their product is too and needs no further alpha step before
// the GL_ONE blend in `render`.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 f_uv;
in vec4 f_col;
uniform sampler2D tex;
out vec4 out_color;
void main() { out_color = f_col * texture(tex, f_uv); }
)";

// Keys without a mapping give nullopt and `frame` drops them. Typed characters do not depend on
// this table: they arrive separately as SDL_TEXTINPUT, so the letters here serve as key presses,
// not as text.
std::optional<Key> map_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::enter;
    case SDLK_SPACE: return Key::space;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_TAB: return Key::tab;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_DELETE: return Key::del;
    case SDLK_LEFT: return Key::arrow_left;
    case SDLK_RIGHT: return Key::arrow_right;
    case SDLK_UP: return Key::arrow_up;
    case SDLK_DOWN: return Key::arrow_down;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_PAGEUP: return Key::page_up;
    case SDLK_PAGEDOWN: return Key::page_down;
    case SDLK_a: return Key::a;
    case SDLK_c: return Key::c;
    case SDLK_o: return Key::o;
    case SDLK_s: return Key::s;
    case SDLK_v: return Key::v;
    case SDLK_x: return Key::x;
    case SDLK_y: return Key::y;
    case SDLK_z: return Key::z;
    case SDLK_F1: return Key::f1;
    case SDLK_F10: return Key::f10;
    default: return std::nullopt;
  }
}

// The KMOD masks cover the left and the right key of each pair. `command` simply follows Ctrl.
Modifiers map_modifiers(Uint16 m) {
  Modifiers out;
  out.alt = (m & KMOD_ALT) != 0;
  out.ctrl = (m & KMOD_CTRL) != 0;
  out.shift = (m & KMOD_SHIFT) != 0;
  out.command = out.ctrl;
  return out;
}

// Further buttons, such as the side buttons of a mouse, give nullopt and produce no input event.
std::optional<PointerButton> map_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::primary;
    case SDL_BUTTON_RIGHT: return PointerButton::secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::middle;
    default: return std::nullopt;
  }
}

SDL_HitTestResult to_sdl(HitKind k) {
  switch (k) {
    case HitKind::normal: return SDL_HITTEST_NORMAL;
    case HitKind::caption: return SDL_HITTEST_DRAGGABLE;
    case HitKind::resize_top_left: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitKind::resize_top: return SDL_HITTEST_RESIZE_TOP;
    case HitKind::resize_top_right: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitKind::resize_right: return SDL_HITTEST_RESIZE_RIGHT;
    case HitKind::resize_bottom_right: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitKind::resize_bottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitKind::resize_bottom_left: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitKind::resize_left: return SDL_HITTEST_RESIZE_LEFT;
  }
  // Reached just for a value outside the enumerators. With no default in the switch, a compiler
  // that warns about unhandled enumerators can point out a new HitKind that lacks a case.
  return SDL_HITTEST_NORMAL;
}

// Asks the X11 window manager to move the window with the pointer, as a
// press on a system title bar would (_NET_WM_MOVERESIZE, move, button 1).
void begin_system_move(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  // SDL compares this version with its own before filling the struct, so it has to be set before
  // the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  int x = 0, y = 0;
  // The message takes root window coordinates, hence the global mouse position and not the one
  // relative to the window.
  SDL_GetGlobalMouseState(&x, &y);
  SDL_CaptureMouse(SDL_FALSE);
  // The press that is still held gives this client the pointer grab. It has to be released first,
  // or the window manager cannot grab the pointer to follow the move.
  XUngrabPointer(display, CurrentTime);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = info.info.x11.window;
  e.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = x;
  e.xclient.data.l[1] = y;
  e.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = 1;  // a normal application
  // Window manager requests go to the root window with these two masks, which is how a window
  // manager receives them; the window to be moved is named inside the event.
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  // Xlib buffers requests, so without the flush the message could sit here while the user is
  // already dragging.
  XFlush(display);
#else
  (void)window;
#endif
}

// Returns the shader name even when compiling fails; failure shows in `log`, which is written in
// that case alone. `open` passes the same string for both stages, so a fragment shader error
// replaces a vertex shader one.
GLuint compile(GLenum kind, const char* source, std::string& log) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[512] = {};
    glGetShaderInfoLog(s, sizeof text, nullptr, text);
    log = text;
  }
  return s;
}

}  // namespace

std::string message(const WindowError& error) { return error.text; }

// SDL window, GL context and our renderer's objects.
struct NativeWindow::Native {
  // The handles start null or zero so that the destructor can tell how far `open` got and release
  // just what exists.
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  Uint32 repaint_event = 0;
  GLuint program = 0, vao = 0, vbo = 0, ebo = 0;
  // -1 is GL's own value for a uniform that was not found, and setting a uniform at -1 is silently
  // ignored.
  GLint proj_loc = -1, tex_loc = -1;
  std::unordered_map<std::uint64_t, GLuint> textures;  // our texture id -> GL name
  // Guards `hit_regions`, which `kind_at` reads from SDL's callback and `frame` replaces after
  // drawing.
  std::mutex hit_mutex;
  std::vector<HitRegion> hit_regions;  // from the previous frame
  Vec2 mouse;
  bool close_requested = false;
  // Zero point of the `time` given to each input frame, on a clock that never runs backwards.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<InputEvent> events;

  // Searches from the back so that later regions win: with a caption over the whole title bar
  // followed by a `normal` region for a button inside it, a press on the button stays an ordinary
  // click. A point in no region is `normal` as well.
  HitKind kind_at(Vec2 at) {
    std::lock_guard lock(hit_mutex);
    for (auto it = hit_regions.rbegin(); it != hit_regions.rend(); ++it)
      if (it->rect.contains(at)) return it->kind;
    return HitKind::normal;
  }

  // `data` is the Native that `open` registered. It lives on the heap behind `native_`, so its
  // address holds while the owning pointer is passed around.
  static SDL_HitTestResult SDLCALL hit_test(SDL_Window*, const SDL_Point* p, void* data) {
    return to_sdl(static_cast<Native*>(data)->kind_at({static_cast<float>(p->x), static_cast<float>(p->y)}));
  }

  void upload(TextureId id, const ColorImage& image) {
    // operator[] adds a zero entry for a new id, and zero is never a generated texture name, so it
    // marks "not created yet". A known id keeps its name and has its whole image replaced. The GL
    // context must be current.
    GLuint& name = textures[id.value()];
    if (!name) glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // GL's default minifying filter expects mipmaps. Just level 0 is uploaded, so without this
    // line the texture would be incomplete and would not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  }

  // Expands ImGui's one-byte coverage to four equal channels, which is white premultiplied by that
  // coverage: 128 becomes (128, 128, 128, 128). Multiplied by the vertex colour in the shader, it
  // fades colour and alpha together. The `alpha` buffer belongs to the atlas and is not freed
  // here.
  void upload_font_atlas(ImFontAtlas& atlas) {
    unsigned char* alpha = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &w, &h);
    ColorImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    image.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = {alpha[i], alpha[i], alpha[i], alpha[i]};
    upload(TextureId::font_atlas(), image);
  }

  void render(const ImDrawData& data, Vec2 fb_scale, std::array<float, 4> clear) {
    const int fb_w = static_cast<int>(data.DisplaySize.x * fb_scale.x);
    const int fb_h = static_cast<int>(data.DisplaySize.y * fb_scale.y);
    glViewport(0, 0, fb_w, fb_h);
    // glClear obeys the scissor box, so the test is off until the whole framebuffer has been
    // cleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glUseProgram(program);
    const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
    // Column-major orthographic matrix that maps ImGui's points, y down, to clip space, y up. For
    // a 1024 by 720 display at the origin, x 0 and 1024 go to -1 and 1, and y 0 and 720 go to 1
    // and -1.
    const float proj[16] = {2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
                            (t + b) / (b - t), 0, 1};
    glUniformMatrix4fv(proj_loc, 1, GL_FALSE, proj);
    glUniform1i(tex_loc, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    // The element buffer binding is part of the vertex array's state, so this comes after
    // glBindVertexArray. The attribute pointers were recorded in `open` against `vbo` and stay
    // valid, because glBufferData below gives the same buffer name new storage.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    for (int n = 0; n < data.CmdListsCount; ++n) {
      const ImDrawList* list = data.CmdLists[n];
      glBufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                   list->VtxBuffer.Data, GL_STREAM_DRAW);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                   list->IdxBuffer.Data, GL_STREAM_DRAW);
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        // User callbacks in the draw list are skipped, not run.
        if (cmd.UserCallback) continue;
        // Clip rectangles come in ImGui's points and are moved to the display's origin, then
        // scaled to framebuffer pixels.
        const float x0 = (cmd.ClipRect.x - data.DisplayPos.x) * fb_scale.x;
        const float y0 = (cmd.ClipRect.y - data.DisplayPos.y) * fb_scale.y;
        const float x1 = (cmd.ClipRect.z - data.DisplayPos.x) * fb_scale.x;
        const float y1 = (cmd.ClipRect.w - data.DisplayPos.y) * fb_scale.y;
        // Besides having nothing to draw, an inverted rectangle would give glScissor a negative
        // size, which is a GL error.
        if (x1 <= x0 || y1 <= y0) continue;
        // The scissor box counts y from the bottom edge: in a 720 pixel high framebuffer, a clip
        // from y 100 to 300 starts at 720 - 300 = 420 and is 200 high.
        glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fb_h) - y1),
                  static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
        // Uses find, not operator[], so an unknown id binds texture 0 without leaving an entry in
        // the map.
        const auto found = textures.find(from_im_texture(cmd.TextureId).value());
        glBindTexture(GL_TEXTURE_2D, found == textures.end() ? 0 : found->second);
        // Indices are relative to the command's first vertex, which VtxOffset supplies; this lets
        // 16-bit indices serve lists of more than 65536 vertices. IdxOffset counts indices, so it
        // is scaled to bytes for the bound element buffer.
        glDrawElementsBaseVertex(
            GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
            sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))),
            static_cast<GLint>(cmd.VtxOffset));
      }
    }
    glDisable(GL_SCISSOR_TEST);
  }
};

Result<std::unique_ptr<NativeWindow>, WindowError> NativeWindow::open(NativeOptions options) {
  if (!options.app_id.empty()) {
    // Read by SDL's X11 and Wayland back ends as the window class / app id.
    SDL_SetHint(SDL_HINT_APP_NAME, options.app_id.c_str());
    // The final 0 keeps a value that the environment already holds.
    setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str(), 0);
  }
  // SDL tries Wayland before X11, and the Wayland library prints its own
  // complaint when it finds no runtime folder: without WAYLAND_DISPLAY there
  // is no compositor to ask, so only the other drivers are tried.
  const bool wayland_named = std::getenv("WAYLAND_DISPLAY") != nullptr;
  // A driver named in SDL_VIDEODRIVER is left to stand. The hint has to be set before the video
  // subsystem starts, since that is when SDL picks its driver.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && !wayland_named)
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen,dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return std::unexpected(WindowError{std::string("cannot start the video system: ") + SDL_GetError()});
  // Without a display SDL falls back to its offscreen driver, where a window
  // would run unseen: only a caller that asked for that driver gets it.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* driver = SDL_GetCurrentVideoDriver();
  // Example: with no display and nothing asked for, SDL reports "offscreen" and the open fails
  // with `kNoDisplay`; with SDL_VIDEODRIVER=offscreen the names match and it goes on.
  if (driver != nullptr && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy") &&
      (asked == nullptr || std::string_view(asked) != driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return std::unexpected(WindowError{std::string(kNoDisplay)});
  }
  // The context (its font atlas takes a while to bake) only once there is a
  // display to show it on.
  auto ctx = Context::make(std::move(options.context));
  // No NativeWindow exists yet, so the subsystems are shut down by hand, as in the branch above.
  // From the point where `native_` is set, the destructor does that, and the later error returns
  // rely on it.
  if (!ctx) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return std::unexpected(WindowError{message(ctx.error())});
  }
  std::unique_ptr<NativeWindow> self(new NativeWindow());
  self->ctx_ = std::move(*ctx);
  self->native_ = std::make_unique<Native>();
  Native& n = *self->native_;
  // These attributes are read when the window and the context are created, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  // With ALLOW_HIGHDPI the drawable may have more pixels than the window has units; `frame`
  // measures the ratio and passes it on as `pixels_per_point`.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!options.decorated) flags |= SDL_WINDOW_BORDERLESS;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  n.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              static_cast<int>(options.inner_size.x), static_cast<int>(options.inner_size.y), flags);
  // The error text is built before `self` is destroyed, so the clean-up cannot replace SDL's
  // message.
  if (!n.window) return std::unexpected(WindowError{std::string("cannot open the window: ") + SDL_GetError()});
  n.gl = SDL_GL_CreateContext(n.window);
  if (!n.gl)
    return std::unexpected(WindowError{std::string("cannot create the OpenGL 3.3 context: ") + SDL_GetError()});
  SDL_GL_MakeCurrent(n.window, n.gl);
  // The swap interval applies to the current context, hence after SDL_GL_MakeCurrent.
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  if (options.min_inner_size)
    SDL_SetWindowMinimumSize(n.window, static_cast<int>(options.min_inner_size->x),
                             static_cast<int>(options.min_inner_size->y));
  // An icon with a zero side is ignored. The surface below reads width * height * 4 bytes, so
  // `pixels` must hold width * height entries.
  if (options.icon && options.icon->width && options.icon->height) {
    // SDL wants straight alpha.
    std::vector<std::uint8_t> straight(options.icon->pixels.size() * 4);
    for (std::size_t i = 0; i < options.icon->pixels.size(); ++i) {
      const Color32 c = options.icon->pixels[i];
      const ImU32 u = to_im_color(c);
      // Takes the packed colour apart from its lowest byte up, whatever the machine's byte order:
      // 0x80FF4020 is stored as 20, 40, FF, 80, which RGBA32 reads as red, green, blue, alpha.
      for (std::size_t k = 0; k < 4; ++k) straight[i * 4 + k] = static_cast<std::uint8_t>(u >> (8 * k));
    }
    // The surface borrows the memory of `straight` and does not copy it, so the vector has to
    // outlive the surface.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        straight.data(), static_cast<int>(options.icon->width), static_cast<int>(options.icon->height), 32,
        static_cast<int>(options.icon->width * 4), SDL_PIXELFORMAT_RGBA32);
    if (s) {
      SDL_SetWindowIcon(n.window, s);
      SDL_FreeSurface(s);
    }
  }
  SDL_SetWindowHitTest(n.window, &Native::hit_test, &n);
  // SDL sends SDL_TEXTINPUT, the source of the TextEvents in `frame`, while text input is on.
  SDL_StartTextInput();

  std::string log;
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, log);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, log);
  if (!log.empty()) return std::unexpected(WindowError{"cannot compile the UI shaders: " + log});
  n.program = glCreateProgram();
  glAttachShader(n.program, vs);
  glAttachShader(n.program, fs);
  glLinkProgram(n.program);
  // Deleting an attached shader just marks it; GL frees it together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  n.proj_loc = glGetUniformLocation(n.program, "proj");
  n.tex_loc = glGetUniformLocation(n.program, "tex");
  glGenVertexArrays(1, &n.vao);
  glGenBuffers(1, &n.vbo);
  glGenBuffers(1, &n.ebo);
  glBindVertexArray(n.vao);
  glBindBuffer(GL_ARRAY_BUFFER, n.vbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  // Records layout and source buffer in the bound vertex array, which is why `vao` and `vbo` are
  // bound first.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // GL_TRUE normalises the colour bytes, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                        reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  // Needs the context made current above; the texture is stored under the id that font draw
  // commands look up.
  n.upload_font_atlas(*self->ctx_->toolkit().atlas);

  n.repaint_event = SDL_RegisterEvents(1);
  const Uint32 type = n.repaint_event;
  // The hook captures the event type by value and nothing of the window. Pushing an event is what
  // ends a running SDL_WaitEventTimeout in `wait`, and SDL allows it from other threads.
  self->ctx_->repaint_signal()->set_hook([type] {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  });
  return self;
}

// Also runs on a window that `open` left half built, hence the checks. The order matters: the hook
// goes first so that nothing is pushed into SDL while it shuts down, GL objects go while their
// context is current, then the context, the window and the subsystems.
NativeWindow::~NativeWindow() {
  if (ctx_) ctx_->repaint_signal()->clear_hook();  // requests after this only set the flag
  if (!native_) return;
  Native& n = *native_;
  if (n.gl) {
    SDL_GL_MakeCurrent(n.window, n.gl);  // another window's context may be current
    for (auto& [id, name] : n.textures) glDeleteTextures(1, &name);
    if (n.program) glDeleteProgram(n.program);
    if (n.vbo) glDeleteBuffers(1, &n.vbo);
    if (n.ebo) glDeleteBuffers(1, &n.ebo);
    if (n.vao) glDeleteVertexArrays(1, &n.vao);
    SDL_GL_DeleteContext(n.gl);
  }
  if (n.window) SDL_DestroyWindow(n.window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void NativeWindow::wait(double deadline_seconds) {
  // Takes a repaint request that is already pending, so one made before this call leads to a frame
  // at once and is not slept through.
  if (ctx_->repaint_signal()->take()) return;
  // The clamp keeps the product within int: an hour is 3,600,000 ms. A negative deadline becomes
  // 0, and fractions of a millisecond are cut off, so 0.0166 s waits 16 ms.
  const int ms = static_cast<int>(std::clamp(deadline_seconds, 0.0, 3600.0) * 1000.0);
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, ms)) return;
  // A quit (a closed session, SIGTERM or SIGINT) is kept here: pushed back,
  // SDL may take it for a new request and the frame would never see it.
  if (e.type == SDL_QUIT) {
    native_->close_requested = true;
    return;
  }
  SDL_PushEvent(&e);  // handled by the next frame
}

// Even the frame that sees a close request runs `ui` and draws before it returns false.
// `close_requested` is never reset, so later calls return false too.
bool NativeWindow::frame(const std::function<void(Context&, Frame&)>& ui, std::array<float, 4> clear) {
  Native& n = *native_;
  SDL_Event e;
  InputFrame input;
  Frame frame;
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - n.start).count();
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: n.close_requested = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) n.close_requested = true;
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) input.events.emplace_back(PointerGone{});
        if (e.window.event == SDL_WINDOWEVENT_HIT_TEST) {
          // A press the hit test handed to the system: no button event
          // follows. Whether it was the caption is asked where the pointer is.
          int x = 0, y = 0;
          SDL_GetMouseState(&x, &y);
          // SDL reports this event for resize edges as well, so the region is looked up again and
          // just caption presses are kept. The timestamp is in milliseconds: 2500 becomes 2.5 s.
          if (n.kind_at({static_cast<float>(x), static_cast<float>(y)}) == HitKind::caption)
            frame.caption_presses_.push_back(static_cast<double>(e.window.timestamp) / 1000.0);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (auto k = map_key(e.key.keysym.sym))
          input.events.emplace_back(
              KeyEvent{*k, e.type == SDL_KEYDOWN, e.key.repeat != 0, map_modifiers(e.key.keysym.mod)});
        break;
      case SDL_TEXTINPUT: input.events.emplace_back(TextEvent{e.text.text}); break;
      case SDL_MOUSEMOTION:
        n.mouse = {static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
        input.events.emplace_back(PointerMoved{n.mouse});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (auto b = map_button(e.button.button)) {
          n.mouse = {static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
          input.events.emplace_back(
              PointerButtonEvent{n.mouse, *b, e.type == SDL_MOUSEBUTTONDOWN, map_modifiers(SDL_GetModState())});
        }
        break;
      case SDL_MOUSEWHEEL:
        input.events.emplace_back(
            WheelEvent{{e.wheel.preciseX * 50.0f, e.wheel.preciseY * 50.0f}, map_modifiers(SDL_GetModState())});
        break;
      default: break;  // repaint events only wake the wait
    }
  }
  for (InputEvent& scripted : scripted_) input.events.push_back(std::move(scripted));
  scripted_.clear();
  int w = 0, h = 0, fw = 0, fh = 0;
  SDL_GetWindowSize(n.window, &w, &h);
  SDL_GL_GetDrawableSize(n.window, &fw, &fh);
  input.screen = {{0, 0}, {static_cast<float>(w), static_cast<float>(h)}};
  // A drawable of 2048 pixels on a window 1024 wide gives 2.0. A window of zero width gets 1.0 to
  // avoid the division by zero.
  input.pixels_per_point = w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f;
  input.time = now;
  input.focused = (SDL_GetWindowFlags(n.window) & SDL_WINDOW_INPUT_FOCUS) != 0;

  frame.maximized_ = (SDL_GetWindowFlags(n.window) & SDL_WINDOW_MAXIMIZED) != 0;
  // Copied out because `input` is moved into `run` on the next line and `render` still needs the
  // scale.
  const float pixels_per_point = input.pixels_per_point;
  FullOutput out = ctx_->run(std::move(input), [&](Context& c) { ui(c, frame); });
  repaint_after_ = out.repaint_after;
  access_ = std::move(out.access);

  SDL_GL_MakeCurrent(n.window, n.gl);
  // GetDrawData reads ImGui's current context, which is global; another window's may have been
  // current.
  ImGui::SetCurrentContext(ctx_->toolkit().imgui);
  // Uploads come before `render`, whose draw commands look these textures up by id.
  for (const auto& s : out.textures.set) n.upload(s.id, *s.image);
  for (TextureId id : out.textures.free) {
    if (auto it = n.textures.find(id.value()); it != n.textures.end()) {
      glDeleteTextures(1, &it->second);
      n.textures.erase(it);
    }
  }
  if (const ImDrawData* data = ImGui::GetDrawData()) n.render(*data, {pixels_per_point, pixels_per_point}, clear);
  // Without the swap the finished picture stays in the back buffer, where `read_pixels` finds it;
  // after a swap the back buffer's contents are undefined.
  if (present_) SDL_GL_SwapWindow(n.window);

  // A callback that set no regions leaves the earlier ones in force; to clear them it has to set
  // an empty list.
  if (frame.regions_) {
    std::lock_guard lock(n.hit_mutex);
    n.hit_regions = std::move(*frame.regions_);
  }
  // `Frame` holds a single command, so when the callback gave several, the last one counts.
  // Closing is a separate flag and can go along with any of them.
  switch (frame.command_) {
    case Frame::Command::none: break;
    case Frame::Command::maximize: SDL_MaximizeWindow(n.window); break;
    case Frame::Command::minimize: SDL_MinimizeWindow(n.window); break;
    case Frame::Command::restore: SDL_RestoreWindow(n.window); break;
    case Frame::Command::raise: SDL_RaiseWindow(n.window); break;
    case Frame::Command::move: begin_system_move(n.window); break;
  }
  if (frame.close_) n.close_requested = true;
  return !n.close_requested;
}

std::vector<Color32> NativeWindow::read_pixels(std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                               std::uint32_t h) const {
  SDL_GL_MakeCurrent(native_->window, native_->gl);
  int fw = 0, fh = 0;
  SDL_GL_GetDrawableSize(native_->window, &fw, &fh);
  std::vector<Color32> rows(static_cast<std::size_t>(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  // `y` counts from the top but GL counts from the bottom: in a framebuffer 720 high, 50 rows from
  // y 100 start at 720 - 150 = 570. The rectangle has to lie within the framebuffer, since pixels
  // outside it are undefined.
  glReadPixels(static_cast<GLint>(x), fh - static_cast<GLint>(y + h), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
               GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL's rows run bottom up.
  std::vector<Color32> out(rows.size());
  // Row r of the result is row h - 1 - r of GL's: with h = 3, the top row comes from row 2.
  for (std::uint32_t r = 0; r < h; ++r)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((h - 1 - r) * w), w,
                out.begin() + static_cast<std::ptrdiff_t>(r * w));
  return out;
}

std::array<std::uint32_t, 2> NativeWindow::framebuffer_size() const {
  int fw = 0, fh = 0;
  SDL_GL_GetDrawableSize(native_->window, &fw, &fh);
  // Negative sizes are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  return {static_cast<std::uint32_t>(std::max(fw, 0)), static_cast<std::uint32_t>(std::max(fh, 0))};
}

namespace {

// Expects the last frame to have been drawn with presenting off, as it reads the back buffer.
Result<void, WindowError> write_capture(const NativeWindow& window, const std::string& path) {
  const auto [w, h] = window.framebuffer_size();
  const std::vector<Color32> px = window.read_pixels(0, 0, w, h);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::unexpected(WindowError{"cannot write the frame capture " + path});
  const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                             "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  std::vector<std::uint8_t> rgb;
  rgb.reserve(px.size() * 3);
  // Dropping alpha from a premultiplied colour is the same as laying it over black.
  for (const Color32 c : px) rgb.insert(rgb.end(), {c.r, c.g, c.b});
  const bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                  std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // fclose comes first in the condition so that the file is closed even after a failed write. Its
  // result counts because buffered bytes may reach the disk just then.
  if (std::fclose(f) != 0 || !ok) return std::unexpected(WindowError{"cannot write the frame capture " + path});
  return {};
}

}  // namespace

Result<void, WindowError> run_native(NativeOptions options, const AppCreator& create) {
  // `app_id` and `capture` are copied here because `options` is moved into `open` below.
  const std::string app_id = options.app_id.empty() ? std::string("quen-zarvo") : options.app_id;
  const std::optional<FrameCapture> capture = options.capture;
  auto window = NativeWindow::open(std::move(options));
  if (!window) return std::unexpected(window.error());
  const ContextRef ctx = (*window)->context();
  auto app = create(ctx);
  if (!app) return std::unexpected(WindowError{app.error()});
  const bool persist = (*app)->persist_memory();
  const auto path = persist ? default_memory_path(app_id) : std::nullopt;
  bool save_memory = path.has_value();
  if (path) {
    // Memory is loaded after the application is created, which decides whether to persist it, and
    // before the first frame, so that frame already sees the restored state.
    if (auto memory = load_memory_file(*path)) {
      ctx->set_memory(std::move(*memory));
    } else {
      // A damaged file is left as it is for the user and not overwritten this run.
      std::fprintf(stderr, "UI memory not loaded: %s\n", message(memory.error()).c_str());
      save_memory = false;
    }
  }
  using Clock = std::chrono::steady_clock;
  auto last_save = Clock::now();
  auto save = [&] {
    (*app)->save();
    if (!path || !save_memory) return;
    auto saved = ctx->memory_read([&](const Memory& m) { return save_memory_file(m, *path); });
    if (!saved) std::fprintf(stderr, "UI memory not saved: %s\n", message(saved.error()).c_str());
    last_save = Clock::now();
  };
  // Zero lets the first frame run without waiting for an event.
  double next_wait = 0;
  std::uint32_t frames = 0;
  while (true) {
    (*window)->wait(next_wait);
    // The counter advances just when a capture was asked for. With `after_frames` 3, frames 1 and
    // 2 are presented and the third is captured; 0 acts like 1.
    const bool capturing = capture && ++frames >= capture->after_frames;
    if (capturing) (*window)->set_present(false);
    const bool open = (*window)->frame(
        [&](Context& c, Frame& f) {
          (*app)->logic(c, f);
          (*app)->ui(c, f);
        },
        (*app)->clear_color());
    if (capturing) {
      auto written = write_capture(**window, capture->path);
      if (!written) {
        app->reset();
        return std::unexpected(written.error());
      }
      break;
    }
    if (!open) break;
    const double interval = (*app)->auto_save_interval();
    const double since = std::chrono::duration<double>(Clock::now() - last_save).count();
    if (since >= interval) save();
    next_wait = std::max(0.0, interval - since);
    // The nearest deadline wins: 18 s left until the next save and a widget that wants a frame in
    // 0.5 s give a wait of 0.5 s.
    if (auto after = (*window)->repaint_after()) next_wait = std::min(next_wait, *after);
    if (capture) next_wait = std::min(next_wait, 0.05);  // frames run on until the capture
  }
  (*app)->on_exit();
  save();
  // Destroys the application while the window and its context still exist, so its destructor may
  // still use them.
  app->reset();
  return {};
}

}  // namespace qz::window
