#pragma once

// Textures: RGBA images (premultiplied) uploaded with linear filtering and
// clamped edges. A handle keeps its texture alive; setting a new image
// replaces it in place under the same id; when the last handle goes the
// texture is freed by the renderer at the next frame on the UI thread.
// Handles may be dropped on any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/geometry.hpp"

namespace qz::window {

class TextureId {
 public:
  [[nodiscard]] static constexpr TextureId font_atlas() { return TextureId{0}; }
  [[nodiscard]] static constexpr TextureId user(std::uint64_t n) { return TextureId{n}; }
  [[nodiscard]] constexpr std::uint64_t value() const { return value_; }
  friend constexpr bool operator==(TextureId, TextureId) = default;

 private:
  constexpr explicit TextureId(std::uint64_t v) : value_(v) {}
  std::uint64_t value_;
};

struct ColorImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Color32> pixels;  // row by row, premultiplied
};

// What the renderer must do before drawing the next frame.
struct TexturesDelta {
  struct Set {
    TextureId id;
    std::shared_ptr<const ColorImage> image;
  };
  std::vector<Set> set;
  std::vector<TextureId> free;
};

class TextureManager;

class TextureHandle {
 public:
  [[nodiscard]] TextureId id() const { return slot_->id; }
  [[nodiscard]] Vec2 size() const;
  [[nodiscard]] std::string_view name() const { return slot_->name; }
  // Replaces the image in place; the id stays.
  void set(ColorImage image) const;

 private:
  friend class TextureManager;
  struct Slot {
    TextureId id = TextureId::font_atlas();
    std::string name;
    std::weak_ptr<TextureManager> manager;
    Vec2 size;
    ~Slot();
  };
  explicit TextureHandle(std::shared_ptr<Slot> s) : slot_(std::move(s)) {}
  std::shared_ptr<Slot> slot_;
};

class TextureManager : public std::enable_shared_from_this<TextureManager> {
 public:
  [[nodiscard]] TextureHandle load(std::string name, ColorImage image);
  // Taken by the renderer once per frame.
  [[nodiscard]] TexturesDelta take_delta();
  [[nodiscard]] std::size_t live() const;

 private:
  friend class TextureHandle;
  void queue_set(TextureId id, ColorImage image);
  void queue_free(TextureId id);

  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::size_t live_ = 0;
  TexturesDelta delta_;
};

}  // namespace qz::window
