#pragma once
// Shared objects loaded at run time: dlopen with every symbol bound at once
// and none exported to later loads, symbol lookup and unloading. Errors are
// the loader's own text.

#include <string>

#include "base/result.hpp"

namespace qz::os {

// The loaded object; null is no object.
using ModuleHandle = void*;

[[nodiscard]] Result<ModuleHandle, std::string> open_module(const std::string& path);
// The address of an exported symbol, or null when the object lacks it.
[[nodiscard]] void* module_symbol(ModuleHandle handle, const char* name) noexcept;
void close_module(ModuleHandle handle) noexcept;

}  // namespace qz::os
