#include "platform/audio/audio.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qz::platform::audio {
namespace {

// Everything written to standard error while `probe` runs.
template <class F>
std::string standard_error_of(F probe) {
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(sink), 2);
  probe();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(sink);
  for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

// Without a sound card or a running JACK server, ALSA and JACK each have
// plenty to say while PortAudio probes them; none of it reaches the
// program's standard error.
TEST(AudioLayer, ProbingDevicesWritesNothingToStandardError) {
  const std::string written = standard_error_of([] {
    (void)output_devices();
    (void)default_output_device();
  });
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace qz::platform::audio
