/*
 * Checks the device choices on hand-made values, with no audio device involved: buffer sizes,
 * lookup by name, the stream configuration for a preferred rate, and the exact error texts. Most
 * tests walk a table of cases that pair an input with its expected result.
 */
#include "audio-output/device/device.hpp"

#include <gtest/gtest.h>

#include "audio-output/output/stream.hpp"

namespace qz::audio_output {
namespace {

using platform::audio::BufferRange;
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;
using platform::audio::SupportedRange;

TEST(BufferRule, ConfiguredFramesAndDeviceRange) {
  struct Case {
    std::uint32_t configured;
    std::optional<BufferRange> range;
    std::uint32_t frames;
  };
  // The first three rows have no device range and show the default and both limits. The others
  // show a range of one value, one with its ends swapped, one that is all zero and is ignored, and
  // one whose zero low end counts as 1.
  const Case cases[] = {
      {0, std::nullopt, 512},
      {8, std::nullopt, 16},
      {20000, std::nullopt, 16384},
      {256, BufferRange{480, 480}, 480},
      {256, BufferRange{1024, 128}, 256},
      {256, BufferRange{0, 0}, 256},
      {256, BufferRange{0, 64}, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(device::buffer_frames(c.configured, c.range), c.frames) << c.configured;
}

TEST(DeviceByName, MatchesExactlyOrListsTheFirstEightOthers) {
  std::vector<std::optional<std::string>> names;
  for (int i = 0; i < 10; ++i) names.emplace_back("dev" + std::to_string(i));
  names[1] = std::nullopt;  // a name that cannot be read is skipped
  // The unreadable entry at index 1 still counts, so the result is 7 and not 6.
  EXPECT_EQ(*device::pick_by_name("dev7", names), 7u);
  // A capital letter is enough to miss. Of the nine readable names, dev9 falls off the end of the
  // list of eight.
  EXPECT_EQ(message(device::pick_by_name("Dev7", names).error()),
            "audio device error: output device not found: Dev7; available output devices: dev0, dev2, dev3, dev4, "
            "dev5, dev6, dev7, dev8");
  // With no names to list, the text ends after the missing name.
  EXPECT_EQ(message(device::pick_by_name("x", std::span<const std::optional<std::string>>()).error()),
            "audio device error: output device not found: x");
}

TEST(StreamConfigChoice, PreferredRateAmongSupportedRanges) {
  const StreamConfig fallback{std::nullopt, 48000, 2, SampleFormat::f32};
  const SupportedRange other_channels{8000, 96000, 6, SampleFormat::f32, BufferRange{64, 4096}};
  const SupportedRange same{44100, 44100, 2, SampleFormat::f32, std::nullopt};
  const SupportedRange high{96000, 192000, 2, SampleFormat::f32, std::nullopt};
  struct Case {
    std::vector<SupportedRange> ranges;
    std::optional<std::uint32_t> preferred;
    std::uint32_t rate;
    std::uint16_t channels;
  };
  // In order: the range matching the default's channels wins although it comes second; the
  // six-channel range is taken when the other one starts above 44100; no range holds the rate, so
  // the default stays; the preferred rate is already the default, so two channels stay although a
  // six-channel range holds it; no rate is preferred.
  const Case cases[] = {
      {{other_channels, same}, 44100, 44100, 2}, {{other_channels, high}, 44100, 44100, 6},  {{high}, 44100, 48000, 2},
      {{other_channels}, 48000, 48000, 2},       {{other_channels}, std::nullopt, 48000, 2},
  };
  for (const Case& c : cases) {
    const StreamConfig got = device::choose_from(fallback, std::span<const SupportedRange>(c.ranges), c.preferred);
    EXPECT_EQ(got.sample_rate, c.rate);
    EXPECT_EQ(got.channels, c.channels);
  }
  // Ranges that could not be read, unlike an empty list, arrive as no value; the default is kept
  // here too.
  EXPECT_EQ(device::choose_from(fallback, std::nullopt, 44100).sample_rate, 48000u);
}

TEST(OutputMessages, ExactTexts) {
  EXPECT_EQ(message(OutputError{error::Device{"no default output device available"}}),
            "audio device error: no default output device available");
  EXPECT_EQ(message(OutputError{error::Stream{"x"}}), "audio stream error: x");
  EXPECT_EQ(message(OutputError{error::StartTimeout{5000}}), "audio stream start timed out after 5000 ms");

  struct Case {
    std::optional<platform::audio::StreamErrorKind> kind;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {platform::audio::StreamErrorKind::DeviceNotAvailable, "audio output device is no longer available"},
      {platform::audio::StreamErrorKind::Backend, "audio output backend reported a stream error"},
  };
  for (const Case& c : cases) {
    // A new fault for each case, so nothing recorded by one row reaches the next. The recorded
    // detail "dropped" does not show up in the expected texts.
    OutputFault fault;
    if (c.kind) output::record_stream_fault(fault, {*c.kind, "dropped"});
    EXPECT_EQ(fault.message(), c.text);
  }
}

}  // namespace
}  // namespace qz::audio_output
