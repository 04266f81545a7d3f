#pragma once

#include <expected>

namespace qz {

// Every fallible operation returns its value or its module's error.
template <class T, class E>
using Result = std::expected<T, E>;

}  // namespace qz
