#pragma once

// A UI region: a rectangle of a context's layer with a cursor that places
// widgets top to bottom (or left to right inside `horizontal`), its own id
// from which children's ids are made, and a painter clipped to it. The
// stock widgets (label, button, selectable row, separator, text edit,
// scroll area, tooltip, image, popups, panels) are built on `interact` and
// the painter, so the kit's own widgets are made the same way.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "platform/window/context.hpp"

namespace qz::window {

// How a text edit looks and announces itself; the defaults are the stock ones.
struct TextEditOptions {
  float width = 160.0f;
  std::string_view label;  // accessibility label; the id text when empty
  std::string_view hint;   // shown while the text is empty
  std::optional<FontId> font;
  std::optional<Color32> color;
};

// The menu level or menu bar a region lies in, by its id; children inherit it.
struct MenuScope {
  Id id;
  bool bar = false;
};

class Ui {
 public:
  Ui(Context& ctx, Layer layer, Id id, Rect max_rect);

  [[nodiscard]] Context& ctx() const { return *ctx_; }
  [[nodiscard]] const Painter& painter() const { return painter_; }
  [[nodiscard]] Id id() const { return id_; }
  [[nodiscard]] Rect max_rect() const { return max_rect_; }
  [[nodiscard]] Rect min_rect() const { return used_; }  // what the widgets took
  [[nodiscard]] Vec2 cursor() const { return cursor_; }
  [[nodiscard]] float available_width() const { return max_rect_.max.x - cursor_.x; }
  [[nodiscard]] bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] const std::optional<MenuScope>& menu_scope() const { return menu_scope_; }
  void set_menu_scope(std::optional<MenuScope> scope) { menu_scope_ = scope; }
  // Spacing between placed widgets; the style's unless set (children inherit it).
  [[nodiscard]] Vec2 item_spacing() const;
  void set_item_spacing(std::optional<Vec2> spacing) { item_spacing_ = spacing; }

  [[nodiscard]] Id make_id(std::string_view text) const { return id_.with(text); }
  // A rectangle at the cursor, then advances past it.
  [[nodiscard]] Rect allocate_rect(Vec2 size);
  [[nodiscard]] Response allocate_response(Vec2 size, Sense sense, Id id);
  [[nodiscard]] Response interact(Rect rect, Id id, Sense sense);
  void add_space(float amount);

  // A child region at `rect` (clipped to it) with an id from `text`.
  [[nodiscard]] Ui child(Rect rect, std::string_view text);
  void horizontal(const std::function<void(Ui&)>& add);
  // A child region at the cursor over the rest of this one, laid out top to
  // bottom; what it uses is taken from this region.
  void scope(std::string_view text, const std::function<void(Ui&)>& add);

  // Keyed values a region hands down to the regions made inside it (shared,
  // read-only): a region sees the nearest value under the key, set on it or
  // on a region it was made in; one of another type counts as absent.
  template <class T>
  void set_data(Id key, std::shared_ptr<const T> value) {
    data_ = std::make_shared<const DataNode>(DataNode{key, std::type_index(typeid(T)), std::move(value), data_});
  }
  template <class T>
  [[nodiscard]] std::shared_ptr<const T> data(Id key) const {
    for (const DataNode* n = data_.get(); n; n = n->next.get())
      if (n->key == key)
        return n->type == std::type_index(typeid(T)) ? std::static_pointer_cast<const T>(n->value) : nullptr;
    return nullptr;
  }

  Response label(std::string_view text);
  Response button(std::string_view text);
  Response selectable(bool selected, std::string_view text);
  void separator();
  // A single-line editor of `text`; `changed` is set when the text changed.
  Response text_edit(std::string_view id_text, std::string& text, float width = 160.0f);
  Response text_edit(std::string_view id_text, std::string& text, const TextEditOptions& options);
  // Scrolls vertically; the offset lives in UI memory under the area's id.
  void scroll_area(std::string_view id_text, float max_height, const std::function<void(Ui&)>& add);
  Response image(const TextureHandle& texture, Vec2 size);
  // Shows a tooltip beside the pointer while the response is hovered.
  void tooltip(const Response& over, std::string_view text);
  // The popup `id` below `anchor` while open; a press outside it closes it.
  bool popup_below(const Response& anchor, Id id, const std::function<void(Ui&)>& add);

 private:
  void advance(Rect rect);
  [[nodiscard]] WidgetState state_of(const Response& r) const;

  Context* ctx_;
  Layer layer_;
  Id id_;
  Rect max_rect_;
  Painter painter_;
  Vec2 cursor_;
  Rect used_;
  bool horizontal_ = false;
  bool enabled_ = true;
  std::optional<MenuScope> menu_scope_;
  std::optional<Vec2> item_spacing_;
  float row_height_ = 0;

  struct DataNode {
    Id key;
    std::type_index type;
    std::shared_ptr<const void> value;
    std::shared_ptr<const DataNode> next;
  };
  std::shared_ptr<const DataNode> data_;
};

// Panels carve the screen: top and bottom take full width and their height,
// the central panel takes what is left.
void top_panel(Context& ctx, std::string_view id_text, float height, const std::function<void(Ui&)>& add);
void bottom_panel(Context& ctx, std::string_view id_text, float height, const std::function<void(Ui&)>& add);
void central_panel(Context& ctx, const std::function<void(Ui&)>& add);

}  // namespace qz::window
