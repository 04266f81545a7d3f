#pragma once
// An owned, zero-initialised pixel array. It takes its memory from calloc,
// which hands out fresh pages from the system already zero, so a large layer
// or frame buffer costs no clearing pass before it is drawn into.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "base/check.hpp"

namespace qz::raster {

class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t count) : size_(count) {
    if (count == 0) return;
    data_.reset(static_cast<std::uint32_t*>(std::calloc(count, sizeof(std::uint32_t))));
    QZ_CHECK(data_ != nullptr, "out of memory for a pixel buffer");
  }
  PixelBuffer(PixelBuffer&&) noexcept = default;
  PixelBuffer& operator=(PixelBuffer&&) noexcept = default;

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
};

}  // namespace qz::raster
