/*
 * Counts observed values into buckets split by ascending upper bounds, and sums those buckets when
 * a cumulative count is asked for.
 */
#include <algorithm>
#include <cassert>
#include <vellumbra/net/server/server_metrics.hpp>

namespace vellumbra::net {

Histogram::Histogram(std::initializer_list<std::uint64_t> upperBounds) : _bounds(upperBounds) {
    assert(_bounds.size() <= MAX_BOUNDS && "A histogram holds at most MAX_BOUNDS bounds.");
    assert(std::is_sorted(_bounds.begin(), _bounds.end()) && "List the bounds in ascending order.");
    _bounds.resize(std::min(_bounds.size(), MAX_BOUNDS));
}

void Histogram::Observe(std::uint64_t value) {
    // Finds the first bound not below the value, so bounds are inclusive: with bounds 10 and 50,
    // value 10 goes to bucket 0, 11 to bucket 1 and 51 to bucket 2.
    auto at = std::lower_bound(_bounds.begin(), _bounds.end(), value);
    _buckets[static_cast<std::size_t>(at - _bounds.begin())].Add();
    _count.Add();
    _sum.Add(value);
}

std::uint64_t Histogram::Cumulative(std::size_t bound) const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i <= bound && i < _buckets.size(); ++i) {
        total += _buckets[i].Value();
    }
    return total;
}

}  // namespace vellumbra::net
