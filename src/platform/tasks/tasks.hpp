#pragma once
// The work-stealing thread pool (oneTBB behind this header). Callers hand it
// independent pieces of work by index; the call returns once every piece is
// done, and the pool's threads hand each piece's results back through that
// join. Bodies must not throw.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace qz::tasks {

namespace detail {
using Body = void (*)(void* context, std::size_t index);
void parallel_for(std::size_t count, Body body, void* context);
}  // namespace detail

// Runs body(i) for every i in [0, count), in any order and on any of the
// pool's threads (the calling thread included).
template <class F>
void parallel_for(std::size_t count, F&& body) {
  using Fn = std::remove_reference_t<F>;
  detail::parallel_for(
      count, [](void* context, std::size_t index) { (*static_cast<Fn*>(context))(index); },
      const_cast<void*>(static_cast<const void*>(&body)));
}

// Threads the pool may use at once.
std::size_t concurrency() noexcept;

}  // namespace qz::tasks
