/*
 * These tests pin three pieces of text handling: the messages built from error values, the parsing
 * and printing of class ids, and the sorting of factory classes by their sub-category string. The
 * message and id tests compare whole strings, so a change of wording or field order fails here.
 * The cases build their input in place and need no plug-in.
 */
#include "vst3-host-core/model/host_error.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "vst3-host-core/model/factory_class.hpp"

namespace qz::vst3_host {
namespace {

using K = Vst3HostErrorKind;

// Each case sets the fields its kind reads and compares the complete text, so two swapped fields
// show up as swapped words or numbers.
TEST(Vst3HostError, MessagesFillTheirFieldsInOrder) {
  Vst3HostError count = Vst3HostError::plain(K::ClassCount);
  count.status = -1;
  // The counts are read as bus 0, 1 channel found, 2 expected; the direction supplies the word
  // "output".
  Vst3HostError channels = Vst3HostError::with_counts(K::BusChannelCount, {0, 1, 2, 0});
  channels.direction = BusDirection::Output;
  Vst3HostError rates = Vst3HostError::plain(K::EventRoutingRateMismatch);
  rates.rates = {48000.0, 44100.0};
  const struct {
    Vst3HostError error;
    const char* text;
  } cases[] = {
      {count, "VST3 factory reported an unsupported class count of -1"},
      {channels, "VST3 output bus 0 has 1 channels, expected 2"},
      {rates, "VST3 event routing needs matching rates, but the source is 48000 Hz and the destination is 44100 Hz"},
      {Vst3HostError::of_automation({AutomationErrorKind::LaneLimit, 70, 64, 0}),
       "70 parameter lanes exceed the prepared limit of 64"},
      {Vst3HostError::of_automation({AutomationErrorKind::PointOutsideBlock, 3, 512, 512}),
       "automation parameter 3 has a point at sample 512 outside its 512-frame block"},
      {Vst3HostError::with_text(K::LibraryLoad, "/x.so", "gone"), "failed to load VST3 library /x.so: gone"},
      {Vst3HostError::with_text(K::MissingFactoryExport, "/x.so"),
       "VST3 module does not export GetPluginFactory: /x.so"},
      {Vst3HostError::abi_call("setupProcessing", 1), "VST3 ABI call `setupProcessing` failed with status 1"},
      {Vst3HostError::audio_configuration("invalid rate " + rate_text(7999.9)),
       "invalid audio configuration: invalid rate 7999.9"},
      {Vst3HostError::audio_configuration("invalid rate " + rate_text(std::numeric_limits<double>::quiet_NaN())),
       "invalid audio configuration: invalid rate NaN"},
      {Vst3HostError::state_encoding("plugin mutex poisoned"), "state encoding error: plugin mutex poisoned"},
      {Vst3HostError::with_text(K::StateClassMismatch, "a", "b"), "VST3 state belongs to class a, expected b"},
      {Vst3HostError::plain(K::SharedProcessorUnavailable), "the shared VST3 processor is unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// Surrounding blanks and a newline are accepted and both letter cases parse, while printing gives
// lower case.
TEST(ClassId, ParsesTrimmedMixedCaseAndQuotesBadTextUntrimmed) {
  const auto id = descriptor::parse_uid("  0123456789ABCDEFfedcba9876543210\n");
  ASSERT_TRUE(id);
  EXPECT_EQ(descriptor::format_uid(*id), "0123456789abcdeffedcba9876543210");
  // The bad texts have 31 digits, 33 digits, a letter beyond f, and a plus sign. The last is 32
  // characters long once trimmed, so a length check alone would let it through.
  for (const char* bad : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                          "0123456789abcdef0123456789abcdeg", " +123456789abcdef0123456789abcdef"}) {
    const auto parsed = descriptor::parse_uid(bad);
    ASSERT_FALSE(parsed) << bad;
    // The message must quote the text as given, including the leading blank of the last case.
    EXPECT_EQ(parsed.error().message(), std::string("invalid VST3 UID string: ") + bad);
  }
}

// The pair holds instrument first, effect second. A class can be both, and one with no
// sub-category counts as an effect.
TEST(ClassId, SortsClassesIntoInstrumentsAndEffects) {
  const auto kinds = [](const char* sub) {
    FactoryClass c;
    c.sub_categories = sub;
    return std::pair(FactoryClass::is_instrument(c), FactoryClass::is_effect(c));
  };
  EXPECT_EQ(kinds("Instrument|Synth"), std::pair(true, false));
  EXPECT_EQ(kinds("Fx|Delay"), std::pair(false, true));
  EXPECT_EQ(kinds("Instrument|Fx"), std::pair(true, true));
  EXPECT_EQ(kinds(""), std::pair(false, true));
}

}  // namespace
}  // namespace qz::vst3_host
