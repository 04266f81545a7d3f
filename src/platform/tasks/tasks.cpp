#include "platform/tasks/tasks.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>

namespace qz::tasks {

void detail::parallel_for(std::size_t count, Body body, void* context) {
  if (count == 0) return;
  if (count == 1) {
    body(context, 0);
    return;
  }
  // Grain 1: pieces are coarse (a whole track, a whole block), so stealing
  // single pieces balances best.
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) body(context, i);
                            });
}

std::size_t concurrency() noexcept {
  const int threads = oneapi::tbb::info::default_concurrency();
  return threads > 0 ? static_cast<std::size_t>(threads) : 1;
}

}  // namespace qz::tasks
