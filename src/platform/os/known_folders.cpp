#include "platform/os/known_folders.hpp"

#include <cstdlib>
#include <string>

namespace qz::os {

std::optional<std::filesystem::path> absolute_path_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> data_home() {
  if (auto xdg = absolute_path_variable("XDG_DATA_HOME")) return xdg;
  if (auto home = absolute_path_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

}  // namespace qz::os
