#pragma once
// Test helper: a private JACK server on the dummy back end (a real-time
// clock, no hardware), reached through PortAudio's JACK host with
// JACK_DEFAULT_SERVER set to its unique name. Tests that need a device start
// one. What fails there is ours (jackd missing although the dependency
// installer provides it, or a running server that PortAudio does not find)
// fails the test; a jackd that the machine itself does not let run (it ends
// at start-up) skips it, with jackd's own log.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/audio/audio.hpp"

extern char** environ;

namespace qz::audio_output::test {

inline std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Points PortAudio's JACK host at `name` and keeps libjack from starting a
// server of its own. Call before any thread starts.
inline void use_jack_server(const std::string& name) {
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
}

inline std::string unique_server_name(const char* what) {
  return std::string("qz-") + what + "-" + std::to_string(::getpid());
}

class JackServer {
 public:
  enum class Outcome { Running, Failed, Refused };
  struct Started {
    Outcome outcome = Outcome::Failed;
    std::string text;
  };

  // Starts the server and waits until PortAudio sees its output device.
  Started start(const std::string& name) {
    name_ = name;
    use_jack_server(name);
    log_ = "/tmp/" + name + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"jackd", "-n", name.c_str(), "-d", "dummy", "-r", "48000", "-p", "256", nullptr};
    const int spawned = posix_spawnp(&pid_, "jackd", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return {Outcome::Failed, "jackd could not be started (is jackd2 installed?): " + std::string(strerror(spawned))};
    }
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return {Outcome::Refused, "jackd ended at start-up:\n" + read_all(log_)};
      }
      auto device = platform::audio::default_output_device();
      if (device && *device) return {Outcome::Running, {}};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {Outcome::Failed, "jackd runs but PortAudio never offered its output:\n" + read_all(log_)};
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  ~JackServer() {
    stop();
    if (!log_.empty()) ::unlink(log_.c_str());
  }

 private:
  std::string name_;
  std::string log_;
  pid_t pid_ = -1;
};

}  // namespace qz::audio_output::test
