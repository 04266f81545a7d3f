/*
 * Counts planned storage against fixed limits and hands out move-only claims on it. A reserve call
 * raises retained_ through claim_locked under the budget's mutex, then wraps the claimed size in a
 * SynthesisReservation. Releasing, destroying or overwriting that reservation leads to give_back,
 * which lowers retained_ and wakes the threads blocked in reserve_waiting. Once a reserve call has
 * returned, its share of retained_ is matched by the sizes of the reservations split from it, so
 * code that changes one side must change the other.
 */
#include "dsp-core/memory/synthesis_budget.hpp"

#include <algorithm>
#include <utility>

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::dsp {

std::string debug_value(const StorageSize& s) {
  return base::DebugStruct("StorageSize").field("bytes", s.bytes).field("allocations", s.allocations).finish();
}

std::string debug_value(const ResourceLimits& l) {
  return base::DebugStruct("ResourceLimits")
      .field("maximum_bytes", l.maximum_bytes)
      .field("maximum_allocations", l.maximum_allocations)
      .finish();
}

// LimitExceeded has no branch of its own and takes the last sentence. A new StorageLayoutError
// without a case here would get that sentence too.
std::string message(const SynthesisBudgetError& error) {
  if (const auto* layout = std::get_if<SynthesisBudgetError::Layout>(&error.value)) {
    switch (layout->error) {
      case StorageLayoutError::InvalidShape: return "synthesis storage does not match a valid construction shape";
      case StorageLayoutError::CapacityOverflow: return "synthesis storage exceeds an addressable allocation layout";
    }
  }
  return "synthesis memory budget exceeded";
}

std::string debug(const SynthesisBudgetError& error) {
  if (const auto* layout = std::get_if<SynthesisBudgetError::Layout>(&error.value)) {
    switch (layout->error) {
      case StorageLayoutError::InvalidShape: return "Layout(InvalidShape)";
      case StorageLayoutError::CapacityOverflow: return "Layout(CapacityOverflow)";
    }
  }
  // Reached with LimitExceeded, because both layout cases have returned. A new layout error
  // without a case would make std::get throw here.
  const auto& e = std::get<SynthesisBudgetError::LimitExceeded>(error.value);
  return base::DebugStruct("LimitExceeded")
      .field("required", e.required)
      .field("retained", e.retained)
      .field("limits", e.limits)
      .finish();
}

// --- reservation -----------------------------------------------------------

SynthesisReservation::SynthesisReservation(SynthesisReservation&& other) noexcept
    : budget_(std::move(other.budget_)), size_(std::exchange(other.size_, {})) {}

// The self-assignment test keeps a reservation moved onto itself from returning its own claim.
SynthesisReservation& SynthesisReservation::operator=(SynthesisReservation&& other) noexcept {
  if (this != &other) {
    // The old claim goes back first; overwriting budget_ and size_ directly would leave it counted
    // in retained_ for good.
    release();
    budget_ = std::move(other.budget_);
    size_ = std::exchange(other.size_, {});
  }
  return *this;
}

SynthesisReservation::~SynthesisReservation() { release(); }

void SynthesisReservation::release() noexcept {
  if (!budget_) return;
  // budget_ is dropped only after give_back returns, since this may be the last reference and
  // give_back still uses the budget's mutex and condition variable.
  budget_->give_back(std::exchange(size_, {}));
  budget_.reset();
}

Result<SynthesisReservation, SynthesisBudgetError> SynthesisReservation::take(StorageSize part) {
  // Both counts are compared before either is lowered, so a refusal changes nothing and the
  // subtractions below cannot wrap.
  if (part.bytes > size_.bytes || part.allocations > size_.allocations) {
    return std::unexpected(SynthesisBudgetError{SynthesisBudgetError::Layout{StorageLayoutError::InvalidShape}});
  }
  // An empty reservation has size zero, so only a zero part gets this far.
  if (!budget_) return SynthesisReservation{};
  // The total in the budget stays as it is: {500, 5} split by {200, 2} leaves {300, 3} here, and
  // the two still add up to what was claimed. No lock is taken, so one reservation must not be
  // used from two threads at once.
  size_.bytes -= part.bytes;
  size_.allocations -= part.allocations;
  return SynthesisReservation(budget_, part);
}

// --- budget ----------------------------------------------------------------

Result<void, SynthesisBudgetError> SynthesisBudget::claim_locked(StorageSize required) {
  // The sum is tested before the limits, so a wrapped total can never pass as a small one.
  const auto sum = StorageSize::plus(retained_, required);
  if (!sum) return std::unexpected(SynthesisBudgetError{SynthesisBudgetError::Layout{sum.error()}});
  const StorageSize total = *sum;
  if (total.bytes > limits_.maximum_bytes || total.allocations > limits_.maximum_allocations) {
    return std::unexpected(SynthesisBudgetError{SynthesisBudgetError::LimitExceeded{required, retained_, limits_}});
  }
  // The only place where the totals rise, reached after both counts have passed.
  retained_ = total;
  return {};
}

Result<SynthesisReservation, SynthesisBudgetError> SynthesisBudget::reserve(
    const std::shared_ptr<SynthesisBudget>& budget, StorageSize required) {
  QZ_CHECK(budget, "synthesis budget reserve called without a budget");
  {
    // The lock covers the test and the raise together; otherwise two threads could both fit into
    // the same remaining room.
    std::lock_guard lock(budget->mutex_);
    if (auto claimed = budget->claim_locked(required); !claimed) return std::unexpected(claimed.error());
  }
  return SynthesisReservation(budget, required);
}

Result<SynthesisReservation, SynthesisBudgetError> SynthesisBudget::reserve_waiting(
    const std::shared_ptr<SynthesisBudget>& budget, StorageSize required, std::chrono::steady_clock::duration timeout) {
  QZ_CHECK(budget, "synthesis budget reserve called without a budget");
  // The deadline saturates, so that a very long timeout means "wait" and not
  // an overflowed time point in the past.
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  const auto room = Clock::time_point::max() - now;
  // A negative timeout counts as zero, so the deadline is never before now.
  const auto deadline = timeout >= room ? Clock::time_point::max() : now + std::max(timeout, Clock::duration::zero());
  {
    std::unique_lock lock(budget->mutex_);
    for (;;) {
      // The claim is tried again after every wake-up, because another thread may have taken the
      // freed room first or the wake-up may be spurious.
      auto claimed = budget->claim_locked(required);
      if (claimed) break;
      // Only a limit can be waited out, and only one the request fits on its own.
      const bool can_wait = std::holds_alternative<SynthesisBudgetError::LimitExceeded>(claimed.error().value) &&
                            required.bytes <= budget->limits_.maximum_bytes &&
                            required.allocations <= budget->limits_.maximum_allocations;
      // wait_until gives up the mutex while it sleeps, which lets give_back run, and holds it
      // again on return. When can_wait is false there is no sleep, so the claim below repeats the
      // same refusal and supplies its error.
      if (!can_wait || budget->released_.wait_until(lock, deadline) == std::cv_status::timeout) {
        // One last try: a release may have come with the timeout.
        auto last = budget->claim_locked(required);
        if (!last) return std::unexpected(last.error());
        break;
      }
    }
  }
  return SynthesisReservation(budget, required);
}

// A snapshot: other threads may change the totals as soon as the lock is gone.
StorageSize SynthesisBudget::retained() const {
  std::lock_guard lock(mutex_);
  return retained_;
}

void SynthesisBudget::give_back(StorageSize size) noexcept {
  {
    // The lock ends before the notification, so woken threads do not run straight into a mutex
    // that is still held.
    std::lock_guard lock(mutex_);
    // Without this test the unsigned subtractions could wrap to a huge total and block later
    // requests.
    QZ_CHECK(size.bytes <= retained_.bytes && size.allocations <= retained_.allocations,
             "each synthesis reservation is released exactly once");
    retained_.bytes -= size.bytes;
    retained_.allocations -= size.allocations;
  }
  // Every waiter re-tests its own request; waking only one could wake one
  // whose request still does not fit while another's would.
  released_.notify_all();
}

}  // namespace qz::dsp
