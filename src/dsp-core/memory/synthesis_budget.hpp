#pragma once
// The synthesis memory budget: an admission control, not an allocator.
//
// Whoever is about to build synthesis storage of a planned, exact size first
// reserves that size here and keeps the SynthesisReservation inside the value
// it builds; dropping the value returns the claim, exactly once. The budget
// counts bytes and allocations as one pair under one mutex, so a request
// claims both or changes nothing. A reservation holds a reference to its
// budget, which lives until its creator and every outstanding reservation
// are gone. Parts of a reservation can be split off (an asset preparation
// hands its channel storage one share and its level pyramid the rest); each
// part is a reservation of its own and is returned once.
//
// Threads: any thread that builds or drops synthesis storage may reserve and
// release; the audio thread does neither.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "dsp-core/memory/storage_size.hpp"

namespace qz::dsp {

struct ResourceLimits {
  std::uint64_t maximum_bytes = 0;
  std::uint64_t maximum_allocations = 0;
  friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

struct SynthesisBudgetError {
  struct Layout {
    StorageLayoutError error = StorageLayoutError::InvalidShape;
    friend bool operator==(const Layout&, const Layout&) = default;
  };
  struct LimitExceeded {
    StorageSize required;
    StorageSize retained;
    ResourceLimits limits;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
  };
  std::variant<Layout, LimitExceeded> value;
  friend bool operator==(const SynthesisBudgetError&, const SynthesisBudgetError&) = default;
};

std::string debug_value(const StorageSize& size);
std::string debug_value(const ResourceLimits& limits);

// The display text (fixed sentences, no numbers).
std::string message(const SynthesisBudgetError& error);
// The structured form: variant and field names, for diagnostics.
std::string debug(const SynthesisBudgetError& error);

class SynthesisBudget;

class SynthesisReservation {
 public:
  SynthesisReservation() = default;  // empty: releases nothing
  SynthesisReservation(const SynthesisReservation&) = delete;
  SynthesisReservation& operator=(const SynthesisReservation&) = delete;
  SynthesisReservation(SynthesisReservation&& other) noexcept;
  SynthesisReservation& operator=(SynthesisReservation&& other) noexcept;
  ~SynthesisReservation();

  // What this claim still holds.
  std::uint64_t bytes() const noexcept { return size_.bytes; }
  std::uint64_t allocations() const noexcept { return size_.allocations; }
  StorageSize size() const noexcept { return size_; }
  bool empty() const noexcept { return budget_ == nullptr; }
  const std::shared_ptr<SynthesisBudget>& budget() const noexcept { return budget_; }

  // Moves `part` of this claim into a new reservation on the same budget;
  // nothing is returned to the budget. A part larger than what remains is
  // refused with Layout(InvalidShape) and changes nothing. From an empty
  // reservation only an empty part of zero size can be taken.
  [[nodiscard]] Result<SynthesisReservation, SynthesisBudgetError> take(StorageSize part);

  // Returns the claim to its budget now and leaves this reservation empty;
  // the destructor does the same, so a claim is returned exactly once
  // whichever comes first. An empty reservation does nothing.
  void release() noexcept;

 private:
  friend class SynthesisBudget;
  SynthesisReservation(std::shared_ptr<SynthesisBudget> budget, StorageSize size) noexcept
      : budget_(std::move(budget)), size_(size) {}

  std::shared_ptr<SynthesisBudget> budget_;
  StorageSize size_{};
};

class SynthesisBudget {
 public:
  explicit SynthesisBudget(ResourceLimits limits) noexcept : limits_(limits) {}
  SynthesisBudget(const SynthesisBudget&) = delete;
  SynthesisBudget& operator=(const SynthesisBudget&) = delete;

  static std::shared_ptr<SynthesisBudget> create(ResourceLimits limits) {
    return std::make_shared<SynthesisBudget>(limits);
  }

  // Claims `required` (both counts or nothing). Fails with Layout
  // (CapacityOverflow) when a total would not fit in 64 bits and with
  // LimitExceeded when it would pass a limit; the totals are then unchanged.
  [[nodiscard]] static Result<SynthesisReservation, SynthesisBudgetError> reserve(
      const std::shared_ptr<SynthesisBudget>& budget, StorageSize required);

  // Like reserve, but waits up to `timeout` for releases while the request
  // does not fit. A request that could never fit fails at once.
  [[nodiscard]] static Result<SynthesisReservation, SynthesisBudgetError> reserve_waiting(
      const std::shared_ptr<SynthesisBudget>& budget, StorageSize required,
      std::chrono::steady_clock::duration timeout);

  const ResourceLimits& limits() const noexcept { return limits_; }
  StorageSize retained() const;

 private:
  friend class SynthesisReservation;
  // Returns `size` to the totals; more than is held stops the process.
  void give_back(StorageSize size) noexcept;
  // Tests and, when both fit, raises the totals; caller holds mutex_.
  [[nodiscard]] Result<void, SynthesisBudgetError> claim_locked(StorageSize required);

  const ResourceLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  StorageSize retained_{};
};

}  // namespace qz::dsp
