#pragma once
// The program's entry: builds the identity, reads the command line and runs
// what it asks for, turning the outcome into the exit code (0 success, 1 a
// failure of the window or of the acceptance check, 2 a command line it
// does not know, with nothing printed). Only the first argument is looked
// at, compared byte for byte: arguments that are not UTF-8 never match.
// Nothing here touches a window, graphics or audio before the arguments are
// read, so the acceptance check runs with neither a display nor a sound
// card. Main thread.

#include <span>
#include <string>
#include <string_view>

#include "app/state/identity.hpp"

namespace qz::app {

inline constexpr std::string_view kApplicationId = "com.velmorsoftware.quen-zarvo";
inline constexpr std::string_view kUsage = "[--help | --acceptance-smoke --output-dir <directory>]";
inline constexpr std::string_view kAcceptanceFlag = "--acceptance-smoke";
// The window layer's text while this build has no window.
inline constexpr std::string_view kNoWindow = "The window is not part of this build";

// The process arguments, program path first.
[[nodiscard]] int run(const AppIdentity& identity, std::span<const std::string> args);

// The process entry.
[[nodiscard]] int main(int argc, const char* const* argv);

}  // namespace qz::app
