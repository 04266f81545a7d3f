#pragma once

// The UI context of one window: its UI memory (behind a reader-writer lock),
// style, fonts, textures, the input of the frame, keyboard focus, the one
// open popup, the responses of the previous frame and the painted layers.
// All of it is used on the window's UI thread, except `request_repaint`,
// which any thread may call. The toolkit underneath (Dear ImGui) stays
// inside the .cpp files: this header and `Ui` are the front door.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/window/accessibility.hpp"
#include "platform/window/fonts.hpp"
#include "platform/window/id.hpp"
#include "platform/window/input.hpp"
#include "platform/window/memory.hpp"
#include "platform/window/painter.hpp"
#include "platform/window/repaint.hpp"
#include "platform/window/style.hpp"
#include "platform/window/texture.hpp"

namespace qz::window {

// What an interaction area listens to. Clicks make it focusable. A text
// field keeps the keys typed while it has the focus; any other control
// leaves the program's keys (Space, the menu shortcuts) to the program.
struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;
  bool text = false;
  [[nodiscard]] static constexpr Sense hover() { return {}; }
  [[nodiscard]] static constexpr Sense click_only() { return {true, false, true}; }
  [[nodiscard]] static constexpr Sense drag_only() { return {false, true, true}; }
  [[nodiscard]] static constexpr Sense click_and_drag() { return {true, true, true}; }
  [[nodiscard]] static constexpr Sense text_field() { return {true, true, true, true}; }
  friend constexpr bool operator==(Sense, Sense) = default;
};

struct Response {
  Id id = Id::make("");
  Rect rect;
  Sense sense;
  bool enabled = true;
  bool hovered = false;
  bool clicked = false;           // by pointer or keyboard
  bool pointer_clicked = false;   // primary button pressed and released on it
  bool keyboard_clicked = false;  // Enter or Space while it has the focus
  bool double_clicked = false;
  bool secondary_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  Vec2 drag_delta;  // pointer movement of this frame while dragged
  bool has_focus = false;
  bool gained_focus = false;
  bool lost_focus = false;
  bool changed = false;  // a widget's value changed (text edit)
};

// A keyboard request to move the focus; a control may cancel or replace it
// in the same frame, before the frame ends and the move happens.
enum class FocusDirection : std::uint8_t { left, right, up, down, next, previous };

class Context;

struct ContextOptions {
  // Passes a frame runs; tests set 2 to exercise the discarded-pass branch.
  std::size_t passes_per_frame = 1;
  // None bakes the toolkit's built-in face at the style's sizes.
  std::optional<FontDefinitions> fonts;
  // A second window's context uses this context's atlas instead of baking
  // its own (`fonts` is then ignored); it keeps that context alive.
  std::shared_ptr<Context> share_fonts_with;
};

struct FullOutput {
  std::vector<ClippedShape> shapes;  // by layer, then in drawing order
  AccessTree access;
  TexturesDelta textures;
  bool repaint = false;                 // another frame was asked for
  std::optional<double> repaint_after;  // seconds, when a widget animates
};

// One draw command of the last shown pass as triangles, for a renderer
// without the GPU: positions in points, colours premultiplied, indices
// into this mesh's own vertices.
struct TessellatedMesh {
  Rect clip;
  TextureId texture = TextureId::font_atlas();
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
};

// Double clicks: the second press within this time on the same widget.
inline constexpr double kDoubleClickSeconds = 0.3;
// A press becomes a drag once the pointer moved this far (points).
inline constexpr float kDragThreshold = 3.0f;

class Context {
 public:
  [[nodiscard]] static Result<std::shared_ptr<Context>, FontError> make(ContextOptions options = {});
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // One frame: runs `ui` once per pass; the last pass is the one shown.
  [[nodiscard]] FullOutput run(InputFrame input, const std::function<void(Context&)>& ui);

  // UI memory: `read` under shared access, `write` under exclusive access.
  template <class F>
  decltype(auto) memory_read(F&& f) const {
    std::shared_lock lock(memory_mutex_);
    return f(static_cast<const Memory&>(memory_));
  }
  template <class F>
  decltype(auto) memory_write(F&& f) {
    std::unique_lock lock(memory_mutex_);
    return f(memory_);
  }
  // Replaces the whole memory (loading the persisted file at start).
  void set_memory(Memory memory);

  [[nodiscard]] StyleRef style() const { return style_; }
  void set_style(Style style);

  // Passes: the running count over the window's life, the index within
  // this frame, and whether the current pass will be discarded.
  [[nodiscard]] std::uint64_t pass_count() const { return pass_count_; }
  [[nodiscard]] std::size_t pass_index() const { return pass_index_; }
  [[nodiscard]] bool will_discard() const { return pass_index_ + 1 < passes_this_frame_; }

  [[nodiscard]] const InputFrame& input() const { return input_; }
  // Pointer press state as the interactions of this pass left it: whether
  // the primary button is down, the widget it went down on, where, and
  // whether that press became a drag. `stop_drag` lets go of the press.
  [[nodiscard]] bool primary_down() const { return primary_down_; }
  [[nodiscard]] std::optional<Id> pressed_id() const { return pressed_id_; }
  [[nodiscard]] Vec2 press_origin() const { return press_pos_; }
  [[nodiscard]] bool any_dragged() const { return pressed_id_.has_value() && dragging_; }
  void stop_drag() {
    pressed_id_.reset();
    dragging_ = false;
  }
  [[nodiscard]] std::optional<Vec2> pointer_pos() const { return pointer_; }
  // How far the pointer moved in this frame (zero when it is not known).
  [[nodiscard]] Vec2 pointer_motion() const {
    return pointer_ && pointer_frame_start_ ? *pointer_ - *pointer_frame_start_ : Vec2{};
  }
  [[nodiscard]] bool key_pressed(Key key) const;
  // Takes one press of `key` with exactly these modifiers; true when found.
  [[nodiscard]] bool consume_key(Modifiers modifiers, Key key);
  // Takes one press of a keyboard shortcut: Ctrl and Command count as one
  // modifier here, Alt and Shift must be as given; true when found.
  [[nodiscard]] bool consume_shortcut(Modifiers modifiers, Key key);
  // One event of the frame's input by its index: whether a widget took it
  // already, and taking it (a text field takes the keys it edits with).
  [[nodiscard]] bool event_consumed(std::size_t index) const { return index < consumed_.size() && consumed_[index]; }
  void consume_event(std::size_t index) {
    if (index < consumed_.size()) consumed_[index] = true;
  }

  [[nodiscard]] std::optional<Id> focused() const { return focus_; }
  // Whether the focus is on a text field (drawn in this pass or the last),
  // which keeps the keys it types.
  [[nodiscard]] bool text_field_focused() const;
  // Whether the focus came from a pointer press rather than the keyboard or
  // the program: a clicked control does not take Enter and Space as clicks.
  [[nodiscard]] bool focus_from_pointer() const { return focus_from_pointer_; }
  void request_focus(Id id);
  void surrender_focus(Id id);
  [[nodiscard]] std::optional<FocusDirection> focus_move() const { return focus_move_; }
  void cancel_focus_move() { focus_move_.reset(); }
  void set_focus_move(FocusDirection d) { focus_move_ = d; }

  [[nodiscard]] bool is_popup_open(Id id) const { return popup_ == id; }
  [[nodiscard]] bool any_popup_open() const { return popup_.has_value(); }
  // Opening one popup closes any other.
  void open_popup(Id id);
  void close_popup() { popup_.reset(); }

  // The response of an id in the previous frame.
  [[nodiscard]] std::optional<Response> read_response(Id id) const;
  [[nodiscard]] Response interact(Rect rect, Rect clip, Id id, Sense sense, Layer layer, bool enabled = true);

  [[nodiscard]] Painter layer_painter(Layer layer);
  void paint(Layer layer, Rect clip, Shape shape);

  // Whether the atlas holds faces of the named family.
  [[nodiscard]] bool has_font_family(std::string_view name) const;
  [[nodiscard]] std::shared_ptr<const Galley> layout(std::string text, const FontId& font, Color32 color,
                                                     float wrap_width = 0);
  // Whether the atlas draws every character of `text` in `font` (or a face
  // behind it) rather than the replacement glyph.
  [[nodiscard]] bool has_glyphs(std::string_view text, const FontId& font) const;

  [[nodiscard]] TextureHandle load_texture(std::string name, ColorImage image);

  void announce(AccessNode node);
  void access_event(AccessEventKind kind, Id id) { access_.events.push_back({kind, id}); }

  // Any thread.
  void request_repaint() { repaint_->request(); }
  void request_repaint_after(double seconds);
  [[nodiscard]] const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }

  [[nodiscard]] Rect screen_rect() const { return input_.screen; }
  // What panels have not taken yet in this pass.
  [[nodiscard]] Rect& panel_space() { return panel_space_; }
  // Rectangles on the popup/tooltip layers last frame: pointer there is not over lower layers.
  [[nodiscard]] bool pointer_over_upper_layer(Layer layer) const;
  void note_layer_rect(Layer layer, Rect rect);
  [[nodiscard]] bool over_upper_layer(Layer layer, Vec2 p) const;

  struct Toolkit;  // the ImGui side; defined in context_toolkit.hpp
  [[nodiscard]] Toolkit& toolkit() { return *toolkit_; }
  // The last frame's shapes as triangles, in drawing order (what the native
  // window draws with OpenGL), and the font atlas as a premultiplied white
  // image, for renderers of their own.
  [[nodiscard]] std::vector<TessellatedMesh> tessellate();
  [[nodiscard]] ColorImage font_atlas_image();

 private:
  explicit Context(ContextOptions options);
  void begin_pass();
  FullOutput end_pass();
  void apply_focus_move();

  ContextOptions options_;
  mutable std::shared_mutex memory_mutex_;
  Memory memory_;
  StyleRef style_;
  std::shared_ptr<TextureManager> textures_;
  std::shared_ptr<RepaintSignal> repaint_;
  std::unique_ptr<Toolkit> toolkit_;

  InputFrame input_;
  std::vector<bool> consumed_;  // per event of the frame
  std::optional<Vec2> pointer_;
  std::optional<Vec2> pointer_frame_start_;
  std::uint64_t pass_count_ = 0;
  std::size_t pass_index_ = 0;
  std::size_t passes_this_frame_ = 1;

  std::optional<Id> focus_;
  bool focus_from_pointer_ = false;
  std::optional<Id> focus_last_frame_;
  std::vector<Id> text_fields_;  // this pass
  std::vector<Id> text_fields_last_;
  std::optional<FocusDirection> focus_move_;
  std::vector<std::pair<Id, Rect>> focusables_;  // this pass, in order
  std::vector<std::pair<Id, Rect>> focusables_last_;

  std::optional<Id> popup_;
  std::optional<Id> popup_opened_this_pass_;

  // Pointer press state, carried across frames.
  std::optional<Id> pressed_id_;
  Vec2 press_pos_;
  bool dragging_ = false;
  std::optional<Id> last_click_id_;
  double last_click_time_ = -1.0;
  bool primary_down_ = false;

  struct Stored {
    Id id;
    Response response;
  };
  std::vector<Stored> responses_;
  std::vector<Stored> responses_last_;
  std::array<std::vector<Rect>, kLayers> layer_rects_{};
  std::array<std::vector<Rect>, kLayers> layer_rects_last_{};
  std::array<std::vector<ClippedShape>, kLayers> shapes_{};
  AccessTree access_;
  std::optional<double> repaint_after_;
  Rect panel_space_;
};

using ContextRef = std::shared_ptr<Context>;

}  // namespace qz::window
