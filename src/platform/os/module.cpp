#include "platform/os/module.hpp"

#include <dlfcn.h>

namespace qz::os {

Result<ModuleHandle, std::string> open_module(const std::string& path) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    return std::unexpected(std::string(text != nullptr ? text : "unknown loader error"));
  }
  return handle;
}

void* module_symbol(ModuleHandle handle, const char* name) noexcept {
  if (handle == nullptr) return nullptr;
  return dlsym(handle, name);
}

void close_module(ModuleHandle handle) noexcept {
  if (handle != nullptr) dlclose(handle);
}

}  // namespace qz::os
