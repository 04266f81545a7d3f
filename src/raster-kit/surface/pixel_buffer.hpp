#pragma once
// An owned, zero-initialised pixel array. It takes its memory from calloc,
// which hands out fresh pages from the system already zero, so a large layer
// or frame buffer costs no clearing pass before it is drawn into. A buffer can
// be reused for a smaller or equal count, zeroed again.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/check.hpp"

namespace qz::raster {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t count) : size_(count), capacity_(count) {
    if (count == 0) return;
    data_.reset(static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))));
    QZ_CHECK(data_ != nullptr, "out of memory for a pixel buffer");
  }
  PixelBuffer(PixelBuffer&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  std::size_t capacity() const noexcept { return capacity_; }
  // Makes the buffer `count` zero pixels; count must not exceed the capacity.
  void reuse(std::size_t count) noexcept {
    QZ_CHECK(count <= capacity_, "pixel buffer reused beyond its capacity");
    size_ = count;
    std::fill_n(data_.get(), count, 0u);
  }

  std::uint32_t* data() noexcept { return data_.get(); }
  const std::uint32_t* data() const noexcept { return data_.get(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::uint32_t& operator[](std::size_t i) noexcept { return data_[i]; }
  const std::uint32_t& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::uint32_t* begin() noexcept { return data(); }
  std::uint32_t* end() noexcept { return data() + size_; }
  const std::uint32_t* begin() const noexcept { return data(); }
  const std::uint32_t* end() const noexcept { return data() + size_; }
  operator std::span<std::uint32_t>() noexcept { return {data(), size_}; }
  operator std::span<const std::uint32_t>() const noexcept { return {data(), size_}; }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<std::uint32_t[], Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Buffers of dropped layers, kept for the layers of later frames so that a
// redraw does not hand pages back to the system and fault them in again.
class PixelPool {
 public:
  // At most this many pixels are kept in all.
  void set_limit(std::size_t pixels) noexcept { limit_ = pixels; }

  // A zeroed buffer of `count` pixels: the smallest kept one that holds it
  // without wasting more than three quarters, else a new one.
  PixelBuffer take(std::size_t count) {
    std::size_t best = kept_.size();
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      const std::size_t c = kept_[i].capacity();
      if (c >= count && c / 4 <= count && (best == kept_.size() || c < kept_[best].capacity())) best = i;
    }
    if (best == kept_.size()) return PixelBuffer(count);
    PixelBuffer out = std::move(kept_[best]);
    kept_[best] = std::move(kept_.back());
    kept_.pop_back();
    kept_pixels_ -= out.capacity();
    out.reuse(count);
    return out;
  }

  void give(PixelBuffer&& buffer) {
    if (buffer.capacity() == 0 || kept_pixels_ + buffer.capacity() > limit_) return;
    kept_pixels_ += buffer.capacity();
    kept_.push_back(std::move(buffer));
  }

  void clear() noexcept {
    kept_.clear();
    kept_pixels_ = 0;
  }

  std::size_t kept_pixels() const noexcept { return kept_pixels_; }

 private:
  std::vector<PixelBuffer> kept_;
  std::size_t kept_pixels_ = 0;
  std::size_t limit_ = 0;
};

}  // namespace qz::raster
