#pragma once
// Type tests shared by the typed reads and writes.

#include <optional>
#include <type_traits>
#include <vector>

namespace qz::json::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

}  // namespace qz::json::detail
