#pragma once
// The early return of a failed step, in a function that returns a Result
// whose error can be made from the step's error:
//
//   QZ_TRY(check(song));                              // any Result
//   QZ_TRY_ASSIGN(const CatalogClock clock, clock_of(song));
//
// QZ_TRY_ASSIGN declares (or assigns) its first argument from the value. It
// is more than one statement, so it cannot be the body of an unbraced if.

#include <expected>
#include <utility>

#include "base/result.hpp"

#define QZ_TRY(...)                                              \
  do {                                                           \
    if (auto qz_try_result_ = (__VA_ARGS__); !qz_try_result_) {  \
      return std::unexpected(std::move(qz_try_result_).error()); \
    }                                                            \
  } while (false)

#define QZ_TRY_CONCAT_INNER_(a, b) a##b
#define QZ_TRY_CONCAT_(a, b) QZ_TRY_CONCAT_INNER_(a, b)
#define QZ_TRY_ASSIGN(target, ...) QZ_TRY_ASSIGN_IMPL_(QZ_TRY_CONCAT_(qz_try_value_, __LINE__), target, __VA_ARGS__)
#define QZ_TRY_ASSIGN_IMPL_(temporary, target, ...)                     \
  auto temporary = (__VA_ARGS__);                                       \
  if (!temporary) return std::unexpected(std::move(temporary).error()); \
  target = std::move(*temporary)
