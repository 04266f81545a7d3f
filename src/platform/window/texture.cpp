/*
 * Hands out texture handles and gathers their uploads and frees into one delta for the renderer.
 * Loading, setting an image and dropping the last handle all end in the manager's queue, which its
 * mutex guards.
 */
#include "platform/window/texture.hpp"

#include <utility>

namespace qz::window {

Vec2 TextureHandle::size() const { return slot_->size; }

void TextureHandle::set(ColorImage image) const {
  slot_->size = {static_cast<float>(image.width), static_cast<float>(image.height)};
  if (auto m = slot_->manager.lock()) m->queue_set(slot_->id, std::move(image));
}

TextureHandle::Slot::~Slot() {
  // The slot refers to its manager weakly, so a handle may outlive it and then queues nothing.
  if (auto m = manager.lock()) m->queue_free(id);
}

TextureHandle TextureManager::load(std::string name, ColorImage image) {
  TextureId id = TextureId::font_atlas();
  {
    // The lock ends with this block because queue_set below takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    id = TextureId::user(next_++);
    ++live_;
  }
  auto slot = std::make_shared<TextureHandle::Slot>();
  slot->id = id;
  slot->name = std::move(name);
  slot->manager = weak_from_this();
  slot->size = {static_cast<float>(image.width), static_cast<float>(image.height)};
  queue_set(id, std::move(image));
  return TextureHandle(std::move(slot));
}

TexturesDelta TextureManager::take_delta() {
  std::lock_guard lock(mutex_);
  return std::exchange(delta_, {});
}

std::size_t TextureManager::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void TextureManager::queue_set(TextureId id, ColorImage image) {
  auto shared = std::make_shared<const ColorImage>(std::move(image));
  std::lock_guard lock(mutex_);
  // A newer image of the same texture replaces one not yet uploaded.
  for (auto& s : delta_.set)
    if (s.id == id) {
      s.image = std::move(shared);
      return;
    }
  delta_.set.push_back({id, std::move(shared)});
}

void TextureManager::queue_free(TextureId id) {
  std::lock_guard lock(mutex_);
  // A waiting upload is dropped, but the free is still queued since an earlier image may already
  // have been taken.
  std::erase_if(delta_.set, [&](const TexturesDelta::Set& s) { return s.id == id; });
  delta_.free.push_back(id);
  --live_;
}

}  // namespace qz::window
