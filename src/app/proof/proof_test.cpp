/*
 * Runs the acceptance smoke check end to end on a hand-made band and compares what it leaves
 * behind: a preview of raw little-endian floats, a JSON report and the same report on stdout. The
 * report text and the frame appending are first tested alone on small inputs. The full run then
 * writes into a temporary directory, and its report must match one rebuilt from the preview's own
 * samples. The remaining tests make the run fail through swapped composers, bad arguments and
 * blocked paths, and check the error text, the exit code and what is on disk afterwards.
 */
#include "app/proof/proof.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "player-core/session/worker/arrange_test_support.hpp"

namespace qz::app::proof {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  // Binary mode keeps the bytes as they are, so sizes compare exactly. A file that cannot be
  // opened reads as an empty string, which the callers' size checks then catch.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory per test, removed afterwards.
struct TempDir {
  // Must be built inside a running test: current_test_info() is null outside one. The test's name
  // keeps the directories of one run apart.
  TempDir() {
    path =
        fs::temp_directory_path() / ("qz-proof-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left the same path behind; its files would otherwise pass for
    // this run's output.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

SmokeOptions hand_made() {
  SmokeOptions options;
  options.composer = player::test::HandComposer{}.composer();
  return options;
}

TEST(AcceptanceReport, CompactWithKeysInByteOrderAndThePeakWidened) {
  // Channels, frames and sample rate are not set here, yet the text has them: 192000 frames at
  // 48000 Hz are four seconds.
  AcceptanceReport report;
  report.notes = 48;
  report.peak = 0.1F;
  report.product = "quen-zarvo";
  report.schema = report_schema("quen-zarvo");
  report.version = "0.1.0";
  const auto text = report_json(report);
  ASSERT_TRUE(text.has_value());
  // 0.1f widened is 0.10000000149011612, not 0.1.
  EXPECT_EQ(*text,
            "{\"channels\":2,\"frames\":192000,\"notes\":48,\"peak\":0.10000000149011612,\"product\":\"quen-zarvo\","
            "\"sampleRate\":48000,\"schema\":\"quen-zarvo.acceptance-smoke.v1\",\"version\":\"0.1.0\"}");
}

TEST(AcceptanceCheck, PreviewFramesAreCheckedWhole) {
  std::vector<std::uint8_t> preview;
  float peak = 0.0F;
  const float l[] = {0.5F, -0.75F};
  const float r[] = {0.25F, 0.0F};
  ASSERT_TRUE(append_frames(l, r, preview, peak));
  // The peak is the largest absolute value, so -0.75 wins over 0.5.
  EXPECT_EQ(peak, 0.75F);
  // Two frames of two channels with four bytes a sample: 2 * 2 * 4 = 16.
  ASSERT_EQ(preview.size(), 16u);
  // 0.5f = 0x3f000000, little-endian; then the right sample of frame 0.
  EXPECT_EQ(std::vector<std::uint8_t>(preview.begin(), preview.begin() + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0x3f, 0, 0, 0x80, 0x3e}));
  // The bad sample is the very last one and 0.9 comes in the first frame. Appending frame by frame
  // would leave 24 bytes and a peak of 0.9; a refused block must leave both outputs untouched.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    const float bl[] = {0.9F, 0.1F};
    const float br[] = {0.1F, bad};
    EXPECT_FALSE(append_frames(bl, br, preview, peak));
    EXPECT_EQ(preview.size(), 16u);
    EXPECT_EQ(peak, 0.75F);
  }
}

TEST(AcceptanceCheck, WritesThePreviewAndTheReportIntoANewNestedDirectory) {
  TempDir dir;
  const fs::path out = dir.path / "a" / "b";
  ::testing::internal::CaptureStdout();
  const auto done = run_acceptance_smoke(AppIdentity::program(), out, hand_made());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done.has_value()) << done.error();

  const std::string preview = read_all(out / "preview.f32le");
  // 192000 frames * 2 channels * 4 bytes = 1536000.
  ASSERT_EQ(preview.size(), 1536000u);
  float peak = 0.0F;
  for (std::size_t i = 0; i < preview.size(); i += 4) {
    float x = 0.0F;
    std::memcpy(&x, preview.data() + i, 4);
    ASSERT_TRUE(std::isfinite(x));
    peak = std::max(peak, std::fabs(x));
  }
  EXPECT_GT(peak, 1e-5F);

  const std::string report = read_all(out / "report.json");
  // Only the printed copy ends in a newline; the file holds the bare JSON.
  EXPECT_EQ(printed, report + "\n");
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.back(), '\n');
  AcceptanceReport expected;
  // Measured from the file just read, so the report has to agree with the preview to the last bit.
  expected.peak = peak;
  expected.product = "quen-zarvo";
  expected.schema = "quen-zarvo.acceptance-smoke.v1";
  expected.version = "0.1.0";
  // The hand-made band has two keyboard notes per chord of the chart.
  expected.notes = 10;
  EXPECT_EQ(report, *report_json(expected));
}

TEST(AcceptanceCheck, FailuresNameWhatWentWrong) {
  TempDir dir;
  SmokeOptions failing;
  // The composer's own text, "no band", does not come through; the run gives its own message.
  failing.composer = [](const auto&, const auto&, const auto&, const auto&, const auto&,
                        const auto&) -> Result<player::ComposedBand, std::string> {
    return std::unexpected("no band");
  };
  auto missing = run_acceptance_smoke(AppIdentity::program(), dir.path / "m", failing);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Missing opening score");

  SmokeOptions slow;
  const player::BandComposer inner = player::test::HandComposer{}.composer();
  // 200 ms of composing against a wait of 20 ms, so the deadline passes first.
  slow.composer = [inner](const auto& song, const auto& seq, const auto& perf, const auto& style, const auto& options,
                          const auto& previous) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return inner(song, seq, perf, style, options, previous);
  };
  slow.wait = std::chrono::milliseconds(20);
  auto late = run_acceptance_smoke(AppIdentity::program(), dir.path / "t", slow);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "Opening chart timed out");

  SmokeOptions silent;
  silent.composer = [inner](const auto& song, const auto& seq, const auto& perf, const auto& style, const auto& options,
                            const auto& previous) {
    // The band is composed as usual and only then loses its keyboard notes, so a score exists and
    // the run gets as far as judging its sound.
    auto band = inner(song, seq, perf, style, options, previous);
    if (band) band->extras.keyboard->notes.clear();
    return band;
  };
  auto quiet = run_acceptance_smoke(AppIdentity::program(), dir.path / "s", silent);
  ASSERT_FALSE(quiet.has_value());
  EXPECT_EQ(quiet.error(), "Silent opening take");
  // A run that fails before it has a take to write does not even create its output directory.
  EXPECT_FALSE(fs::exists(dir.path / "m") || fs::exists(dir.path / "t") || fs::exists(dir.path / "s"));
}

TEST(AcceptanceCheck, ArgumentsAndFailuresBecomeExitCodes) {
  TempDir dir;
  const std::string d = dir.path.string();
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Accepted is the exact flag followed by one non-empty directory and nothing else. Everything in
  // this table gives 2 without a word on either stream.
  const Case wrong[] = {
      {{}, 2},
      {{"--output-dir"}, 2},
      {{"--output-dir", ""}, 2},
      {{"--output-dir", d, "extra"}, 2},
      {{"--output-directory", d}, 2},
      {{"--output-dir=" + d}, 2},
      {{"--Output-Dir", d}, 2},
      {{"\xff\xfe", d}, 2},
  };
  for (const Case& c : wrong) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_from_args(AppIdentity::program(), c.args, hand_made()), c.code);
    // Each capture has to be fetched before the next begins, since GoogleTest allows one capturer
    // per stream at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }

  // A directory that cannot be made: one line with the system's text.
  std::ofstream(dir.path / "file") << "x";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // A regular file stands where a parent directory is needed. The arguments are well formed, so
  // the code is 1 and not 2.
  const int code =
      run_from_args(AppIdentity::program(), std::vector<std::string>{"--output-dir", d + "/file/out"}, hand_made());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Not a directory\n");
  EXPECT_EQ(code, 1);

  // A report that cannot be written leaves the preview written before it.
  fs::create_directories(dir.path / "r" / "report.json");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // A directory already has the report's name, so opening the report for writing fails, after the
  // preview is done.
  EXPECT_EQ(run_from_args(AppIdentity::program(), std::vector<std::string>{"--output-dir", d + "/r"}, hand_made()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Is a directory\n");
  EXPECT_EQ(fs::file_size(dir.path / "r" / "preview.f32le"), 1536000u);
}

}  // namespace
}  // namespace qz::app::proof
