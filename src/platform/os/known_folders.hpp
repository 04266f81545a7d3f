#pragma once
// The user's known folders. On Linux the user's data lives under the XDG
// data home: $XDG_DATA_HOME when it holds an absolute path, else
// $HOME/.local/share when $HOME is absolute. Reads the environment on every
// call; any thread (the environment is not changed while the program runs).

#include <filesystem>
#include <optional>
#include <string_view>

namespace qz::os {

// The data home, or none when neither variable gives an absolute path.
std::optional<std::filesystem::path> data_home();

// The value of an environment variable when it is set and is an absolute
// path; none otherwise.
std::optional<std::filesystem::path> absolute_path_variable(std::string_view name);

}  // namespace qz::os
