// The trade-off between two metrics: which settings no other setting beats on both, and the best on one.
#ifndef QUORVEL_TOOLS_SWEEP_PARETO_H
#define QUORVEL_TOOLS_SWEEP_PARETO_H

#include <vector>

namespace quorvel_tool {

// Point k is on the front when no other point has up >= up[k] and down <= down[k] with one of them strict (more
// `up` is better, less `down` is better). Equal points are all on it; a point with a NaN is never on it.
std::vector<bool> ParetoFront(const std::vector<double>& up, const std::vector<double>& down);

// The first index with the highest (or lowest) value, NaN left out; -1 when every value is NaN.
long BestIndex(const std::vector<double>& values, bool higherIsBetter);

}  // namespace quorvel_tool

#endif  // QUORVEL_TOOLS_SWEEP_PARETO_H
