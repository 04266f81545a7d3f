/*
 * Pins the MIDI writer to exact bytes and exact error texts. One test covers the variable-length
 * numbers alone, one compares a whole two-track file in both write modes, and one drives the
 * checks that reject input.
 */
#include "platform/codec/smf_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qz::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SmfWriter, VariableLengthQuantities) {
  // Most values sit on either side of a length change: 0x7F still fits one 7 bit group, while 0x80
  // needs two and becomes 0x81 0x00.
  const struct {
    std::uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {0x40, {0x40}},
      {0x7F, {0x7F}},
      {0x80, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x200000, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    // A fresh buffer for each case, since `append_vlq` adds to what is already there.
    Bytes out;
    append_vlq(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

TEST(SmfWriter, HeaderRunningStatusAndMetaEvents) {
  const std::vector<std::vector<SmfEvent>> tracks{
      {
          SmfEvent::meta_event(0, 0x03, {'A'}),
          SmfEvent::channel(0, 0xC1, 5),
          SmfEvent::channel(0, 0x91, 60, 100),
          SmfEvent::channel(0x80, 0x91, 64, 90),  // running status
          SmfEvent::channel(0, 0x81, 60, 0),      // new status
          SmfEvent::meta_event(0, 0x01, {}),      // clears running status
          SmfEvent::channel(1, 0x81, 64, 0),
          SmfEvent::meta_event(0, 0x2F, {}),
      },
      {},
  };
  const auto bytes = write_smf({1, 96}, tracks, SmfWriteMode::Sequential);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // The first track's length is 5 + 3 + 6 * 4 = 32 bytes. The delta 0x80 takes two bytes, yet its
  // event is still 4 long because the status byte is left out. The empty second track yields a
  // bare chunk of length 0: the writer adds no end-of-track event, so callers supply the 0x2F meta
  // event themselves.
  const Bytes expected{
      'M',  'T',  'h',  'd',  0,   0, 0, 6,  0, 1, 0, 2, 0, 96,  //
      'M',  'T',  'r',  'k',  0,   0, 0, 32,                     //
      0x00, 0xFF, 0x03, 0x01, 'A',                               //
      0x00, 0xC1, 0x05,                                          //
      0x00, 0x91, 60,   100,                                     //
      0x81, 0x00, 64,   90,                                      //
      0x00, 0x81, 60,   0,                                       //
      0x00, 0xFF, 0x01, 0x00,                                    //
      0x01, 0x81, 64,   0,                                       //
      0x00, 0xFF, 0x2F, 0x00,                                    //
      'M',  'T',  'r',  'k',  0,   0, 0, 0,
  };
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(*write_smf({1, 96}, tracks, SmfWriteMode::Parallel), expected);
}

TEST(SmfWriter, Errors) {
  const struct {
    SmfEvent event;
    const char* message;
  } cases[] = {
      {SmfEvent::channel(0x10000000, 0x90, 1, 1), "delta time exceeds 0x0FFFFFFF"},
      {SmfEvent::channel(0, 0x70, 1, 1), "invalid channel status byte"},
      {SmfEvent::channel(0, 0xF0, 1, 1), "invalid channel status byte"},
      {SmfEvent::channel(0, 0x90, 128, 1), "channel data byte exceeds 7 bits"},
      {SmfEvent::meta_event(0, 0x80, {}), "meta event type exceeds 7 bits"},
  };
  for (const auto& c : cases) {
    // The bad event sits in the second track, which shows that one failing track fails the whole
    // file even after a good one.
    const std::vector<std::vector<SmfEvent>> tracks{{}, {c.event}};
    EXPECT_EQ(write_smf({}, tracks).error(), c.message);
  }
  // 65536 tracks is one more than the header's count field can hold; the 65535 taken from the same
  // array must still pass.
  const std::vector<std::vector<SmfEvent>> too_many(65536);
  EXPECT_EQ(write_smf({}, too_many).error(), "track count exceeds 16 bit range");
  EXPECT_TRUE(write_smf({}, std::span(too_many).first(65535)).has_value());
}

}  // namespace
}  // namespace qz::codec
