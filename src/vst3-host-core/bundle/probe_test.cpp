// The probe's two ends against each other: the child mode in a small
// program of its own, started by the parent side on real and broken
// modules, and the reply reader on hand-written replies.
#include "vst3-host-core/bundle/probe.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qz::vst3_host {
namespace {

// Both values are macros set by the build: the program that holds the child mode, and the
// directory of the test modules.
const std::string kChild = QZ_PROBE_CHILD;
const std::string kModules = QZ_TEST_MODULES;

// For example, "crash" gives the probe/probe-crash.vst3 bundle under kModules.
std::string probe_bundle_path(const std::string& name) { return kModules + "/probe/probe-" + name + ".vst3"; }

ProbeSettings settings(std::chrono::milliseconds timeout = kProbeTimeout) { return {kChild, timeout}; }

// One ScanError is reused with only some fields changed, so it also shows that message() reads
// just the fields of the current kind: the Cancelled text is unaffected by the exit and timeout
// still stored from earlier steps. The first member of exit says whether the child was signalled,
// so 3 is printed as an exit code and 11 as a signal with its name.
TEST(ScanErrorText, Messages) {
  ScanError e;
  e.kind = ScanErrorKind::Exited;
  e.exit = {false, 3};
  EXPECT_EQ(e.message(), "VST3 scanner exited with exit code: 3");
  e.exit = {true, 11};
  EXPECT_EQ(e.message(), "VST3 scanner exited with signal: 11 (SIGSEGV)");
  e.kind = ScanErrorKind::TimedOut;
  e.timeout = kProbeTimeout;
  EXPECT_EQ(e.message(), "VST3 scan timed out after 8s");
  e.kind = ScanErrorKind::ReplyTooLarge;
  EXPECT_EQ(e.message(), "VST3 scanner reply exceeded 4194304 bytes");
  e.kind = ScanErrorKind::Cancelled;
  EXPECT_EQ(e.message(), "VST3 scan cancelled");
}

// Folds success and failure into one string, so that a single comparison covers either outcome and
// a failing test prints the real message.
std::string parse_message(std::string_view reply) {
  const auto parsed = probe::parse_reply(reply, "/b", "/m");
  return parsed ? "ok " + std::to_string(parsed->size()) : parsed.error().message();
}

// Repeats one class under the same uid, so large counts also show that duplicate ids are accepted.
// The default uid is 32 hex digits, that is 16 bytes.
std::string classes_reply(std::size_t count, std::string_view uid = "000102030405060708090a0b0c0d0e0f") {
  std::string out = R"({"version":1,"result":{"Ok":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += R"({"uid":")" + std::string(uid) +
           R"(","name":"n","vendor":"v","version":"1","sub_categories":"s","velmor_product_id":null})";
  }
  return out + "]}}";
}

TEST(ProbeReply, ParsesStrictly) {
  EXPECT_EQ(parse_message(R"({"version":1,"result":{"Ok":[]}})"), "ok 0");
  // The reply is also accepted as an array with the fields in order, and white space after the
  // value is allowed. Other text after it is not, as the " x" case below shows.
  EXPECT_EQ(parse_message(R"([1,{"Ok":[]}] )"), "ok 0");
  EXPECT_EQ(parse_message(R"({"version":1,"result":{"Err":"VST3 bundle not found at /x"}})"),
            "VST3 factory inspection failed: VST3 bundle not found at /x");
  EXPECT_EQ(parse_message(R"({"version":2,"result":{"Ok":[]}})"), "invalid VST3 scanner reply: unsupported version 2");
  // 4096 classes is the largest list accepted; one more is refused as a whole rather than cut
  // short.
  EXPECT_EQ(parse_message(classes_reply(4096)), "ok 4096");
  EXPECT_EQ(parse_message(classes_reply(4097)), "invalid VST3 scanner reply: too many classes");
  // This uid has 31 digits, one short.
  EXPECT_EQ(parse_message(classes_reply(1, "000102030405060708090a0b0c0d0e0")),
            "invalid VST3 scanner reply: invalid VST3 UID string: 000102030405060708090a0b0c0d0e0");
  // In order: an unknown key, a repeated key, trailing text, an unknown result variant, a missing
  // result, an empty reply and text that is not JSON. Only the shared prefix is compared, since
  // the rest differs from case to case.
  for (const char* bad : {R"({"version":1,"result":{"Ok":[]},"extra":0})",
                          R"({"version":1,"version":1,"result":{"Ok":[]}})", R"({"version":1,"result":{"Ok":[]}} x)",
                          R"({"version":1,"result":{"Maybe":[]}})", R"({"version":1})", "", "garbage"}) {
    EXPECT_TRUE(parse_message(bad).starts_with("invalid VST3 scanner reply: ")) << bad << " " << parse_message(bad);
  }
  // An upper-case uid comes back in lower case. The category and both paths are not in the reply:
  // the parser supplies the category and takes the paths from its arguments.
  const auto parsed = probe::parse_reply(classes_reply(1, "000102030405060708090A0B0C0D0E0F"), "/b", "/m");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[0].uid, "000102030405060708090a0b0c0d0e0f");
  EXPECT_EQ((*parsed)[0].category, "Audio Module Class");
  EXPECT_EQ((*parsed)[0].bundle_path, "/b");
  EXPECT_EQ((*parsed)[0].module_path, "/m");
}

TEST(ProbeReply, ChildReplyAndSizeLimit) {
  const Result<std::vector<FactoryClass>, Vst3HostError> empty = std::vector<FactoryClass>{};
  const std::string text = child_mode::probe_reply(empty);
  EXPECT_EQ(text, R"({"version":1,"result":{"Ok":[]}})");
  // The limit is inclusive: the empty reply is 32 bytes, so a limit of 32 lets it through and 31
  // replaces it. The replacement is longer than 31 bytes itself, so it is not measured against the
  // limit again.
  EXPECT_EQ(child_mode::probe_reply(empty, text.size()), text);
  EXPECT_EQ(child_mode::probe_reply(empty, text.size() - 1),
            R"({"version":1,"result":{"Err":"VST3 factory metadata exceeds the reply size limit"}})");
  const Result<std::vector<FactoryClass>, Vst3HostError> failed =
      std::unexpected(Vst3HostError::with_text(Vst3HostErrorKind::BundleNotFound, "/x\"y"));
  // The quote in the path must be escaped, or the parent could not parse the reply.
  EXPECT_EQ(child_mode::probe_reply(failed), R"({"version":1,"result":{"Err":"VST3 bundle not found at /x\"y"}})");
}

TEST(ProbeChildMode, ClaimsOnlyItsFlags) {
  using Args = std::vector<std::string>;
  // An empty optional means a normal program start. The flag has to match exactly, including case
  // and length; once it does, wrong arguments give exit code 2 instead of falling back to a normal
  // start.
  EXPECT_FALSE(child_mode::run(Args{}));
  EXPECT_FALSE(child_mode::run(Args{"--vst3-probex", "a", "b"}));
  EXPECT_FALSE(child_mode::run(Args{"--VST3-PROBE", "a", "b"}));
  EXPECT_FALSE(child_mode::run(Args{"\xff", "a", "b"}));
  // The probe flag takes exactly two paths, so one and three are both refused.
  EXPECT_EQ(child_mode::run(Args{"--vst3-probe", "a"}), 2);
  EXPECT_EQ(child_mode::run(Args{"--vst3-probe", "a", "b", "c"}), 2);
  const std::string uid(32, 'a');
  EXPECT_EQ(child_mode::run(Args{"--vst3-presets", "b", "m", uid, "host", "48000"}), 2);
  // Each entry needs all seven arguments, because the failure text below reads bad[6]. The cases
  // cover a word, a negative number, a lone sign, an empty text, 2^64 (one above the largest
  // 64-bit unsigned value) and a byte that is not valid UTF-8.
  for (const Args& bad : {Args{"--vst3-presets", "b", "m", uid, "host", "fast", "256"},
                          Args{"--vst3-presets", "b", "m", uid, "host", "48000", "-1"},
                          Args{"--vst3-presets", "b", "m", uid, "host", "48000", "+"},
                          Args{"--vst3-presets", "b", "m", uid, "host", "48000", ""},
                          Args{"--vst3-presets", "b", "m", uid, "host", "48000", "18446744073709551616"},
                          Args{"--vst3-presets", "b", "m", uid, "h\xff", "48000", "256"}}) {
    EXPECT_EQ(child_mode::run(bad), 2) << bad[5] << " " << bad[6];
  }
}

TEST(ProbeChildMode, RefusesAStandardInputThatIsNoPipe) {
  // Started as a user would start it, with no pipe: exit code 1.
  const std::string bundle = kModules + "/gate-tone.vst3";
  // The argument list given to spawn_child starts with the program path, unlike
  // ChildCommand::args, which leaves it out. The empty streams argument is what leaves the child
  // without a reply pipe.
  auto child =
      os::spawn_child(kChild, {kChild, "--vst3-probe", bundle, bundle + "/Contents/x86_64-linux/gate-tone.so"}, {});
  ASSERT_TRUE(child);
  // An ASSERT below returns from the test early; the guard then still kills and reaps the child.
  ChildGuard guard(*child);
  for (;;) {
    auto state = os::poll_child(*child);
    ASSERT_TRUE(state);
    // An empty state means the child is still running, so the loop sleeps 2 ms and polls again.
    if (*state) {
      // From here the guard must not touch the pid, because the child has already been seen to
      // exit.
      guard.exited();
      EXPECT_FALSE((*state)->signalled);
      EXPECT_EQ((*state)->code, 1);
      break;
    }
    usleep(2000);
  }
}

TEST(ProbePipe, ReadsWithoutBlocking) {
  ChildCommand command;
  auto read_end = probe::attach_reply_pipe(command);
  ASSERT_TRUE(read_end);
  char buffer[8];
  auto got = probe::read_available(*read_end, buffer);
  ASSERT_TRUE(got);
  // The pipe is empty but its write end is still open, so the read reports would_block and neither
  // waits nor reports the end.
  EXPECT_EQ(got->outcome, os::ReadOutcome::would_block);
  ASSERT_EQ(write(command.streams.input, "abc", 3), 3);
  // The three bytes stay readable after the write end closes. Without this close the last read
  // would give would_block instead of end.
  command.close_streams();
  got = probe::read_available(*read_end, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->outcome, os::ReadOutcome::data);
  EXPECT_EQ(got->count, 3U);
  got = probe::read_available(*read_end, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->outcome, os::ReadOutcome::end);
  int fd = *read_end;
  os::close_descriptor(fd);
}

TEST(ProbeBundle, GoodModulesReportTheirClasses) {
  const struct {
    std::string bundle;
    // Zero means that the exact count is not checked, only that there is at least one class.
    std::size_t classes;
  } kGood[] = {{QZ_OWN_BUNDLE, 0}, {kModules + "/gate-tone.vst3", 1}, {probe_bundle_path("chatty"), 1}};
  for (const auto& good : kGood) {
    const auto classes = probe::probe_bundle(settings(), good.bundle);
    ASSERT_TRUE(classes) << good.bundle << ": " << classes.error().message();
    if (good.classes > 0) {
      EXPECT_EQ(classes->size(), good.classes) << good.bundle;
    }
    EXPECT_FALSE(classes->empty());
    for (const auto& c : *classes) {
      EXPECT_EQ(c.bundle_path, good.bundle);
      // The module file must lie inside the bundle, so its path begins with the bundle path.
      EXPECT_EQ(c.module_path.substr(0, good.bundle.size()), good.bundle);
    }
  }
  const auto chatty = probe::probe_bundle(settings(), probe_bundle_path("chatty"));
  ASSERT_TRUE(chatty);
  EXPECT_EQ((*chatty)[0].name, "Broken");
}

TEST(ProbeBundle, BadModulesFailWithTheirMessage) {
  const struct {
    std::string name;
    std::string message;
  } kBad[] = {
      {"crash", "VST3 scanner exited with signal: 6 (SIGABRT)"},
      {"hang", "VST3 scan timed out after 1s"},
      {"garbage", "invalid VST3 scanner reply: expected value at line 1 column 1"},
      {"flood", "VST3 scanner reply exceeded 4194304 bytes"},
  };
  for (const auto& bad : kBad) {
    // The one-second limit appears in the expected "hang" text, so both must change together. The
    // other modules have to fail within that second, or they would report a timeout too.
    const auto classes = probe::probe_bundle(settings(std::chrono::milliseconds(1000)), probe_bundle_path(bad.name));
    ASSERT_FALSE(classes) << bad.name;
    EXPECT_EQ(classes.error().message(), bad.message);
  }
}

TEST(ProbeBundle, FailuresBeforeAndAtLaunch) {
  auto empty = probe::probe_bundle(settings(), "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "VST3 scanner I/O: cannot make an empty path absolute");
  // The text lacks the "VST3 factory inspection failed" prefix that an error sent back by the
  // child carries, so the parent itself found the bundle missing.
  auto missing = probe::probe_bundle(settings(), "/nowhere/x.vst3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "VST3 bundle not found at /nowhere/x.vst3");
  // The bundle is a real one, so that the probe gets past the bundle lookup and fails at the
  // launch.
  auto launch = probe::probe_bundle({"/nowhere/program", kProbeTimeout}, kModules + "/gate-tone.vst3");
  ASSERT_FALSE(launch);
  EXPECT_EQ(launch.error().message(), "could not launch VST3 scanner /nowhere/program: No such file or directory");
}

}  // namespace
}  // namespace qz::vst3_host
