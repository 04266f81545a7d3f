/*
 * Frames the state for a host stream that may move fewer bytes per call than asked. Writing sends
 * the length and then the payload, and reading takes the length, checks it against the limit and
 * only then fetches the payload. Both directions loop over partial transfers and give up once a
 * call makes no progress.
 */
#include "player-kit/vst/controller/state_stream.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "player-kit/vst/controller/bridge.hpp"

namespace qz::player_kit::vst::state_stream {

namespace {

// The stream counts bytes in a signed 32-bit integer, so one call can't ask for more than this.
constexpr std::size_t kMaxCall = static_cast<std::size_t>(std::numeric_limits<vst3::int32>::max());

bool write_all(vst3::IBStream* stream, const char* data, std::size_t size) {
  while (size > 0) {
    const auto asked = static_cast<vst3::int32>(std::min(size, kMaxCall));
    vst3::int32 written = 0;
    const vst3::tresult r = stream->table->write(stream, const_cast<char*>(data), asked, &written);
    // A count of zero must fail, or the loop would never end; a count above the request would make
    // size wrap round.
    if (r != vst3::kResultOk || written < 1 || written > asked) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

vst3::tresult write(vst3::IBStream* stream, std::string_view bytes) {
  if (stream == nullptr || bytes.size() > kMaxStateBytes) return vst3::kInvalidArgument;
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // Shifting makes the byte order independent of the machine: 300 is stored as 2C 01 00 00.
  const std::array<char, 4> length{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                   static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
  if (!write_all(stream, length.data(), length.size())) return vst3::kResultFalse;
  if (n > 0 && !write_all(stream, bytes.data(), bytes.size())) return vst3::kResultFalse;
  return vst3::kResultOk;
}

bool read_exact(vst3::IBStream* stream, char* out, std::size_t size) {
  while (size > 0) {
    const auto asked = static_cast<vst3::int32>(std::min(size, kMaxCall));
    vst3::int32 got = 0;
    const vst3::tresult r = stream->table->read(stream, out, asked, &got);
    // kResultFalse is accepted as long as bytes came with it; an end of stream shows as a count of
    // zero and fails.
    if ((r != vst3::kResultOk && r != vst3::kResultFalse) || got <= 0 || got > asked) return false;
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

vst3::tresult read(vst3::IBStream* stream, std::string& bytes) {
  if (stream == nullptr) return vst3::kInvalidArgument;
  std::array<unsigned char, 4> length{};
  if (!read_exact(stream, reinterpret_cast<char*>(length.data()), length.size())) return vst3::kInvalidArgument;
  const std::uint32_t n =
      length[0] | (length[1] << 8) | (length[2] << 16) | (static_cast<std::uint32_t>(length[3]) << 24);
  // Checked before the string grows, so a corrupt length can't cause a huge allocation.
  if (n > kMaxStateBytes) return vst3::kInvalidArgument;
  // From here the caller's string is overwritten, even if the payload then fails to arrive;
  // earlier failures leave it untouched. A length of zero gives an empty string and succeeds.
  bytes.assign(n, '\0');
  if (n > 0 && !read_exact(stream, bytes.data(), n)) return vst3::kInvalidArgument;
  return vst3::kResultOk;
}

}  // namespace qz::player_kit::vst::state_stream
