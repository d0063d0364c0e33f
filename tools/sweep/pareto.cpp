/*
 * Compares candidates by index, either on two measures at once or on one, with NaN marking a
 * candidate that cannot win.
 */
#include "sweep/pareto.h"

#include <cmath>

namespace quorvel_tool {

std::vector<bool> ParetoFront(const std::vector<double>& up, const std::vector<double>& down)
{
    const size_t n = up.size() < down.size() ? up.size() : down.size();
    std::vector<bool> front(n, false);
    for (size_t k = 0; k < n; ++k) {
        if (std::isnan(up[k]) || std::isnan(down[k])) {
            continue;
        }
        bool dominated = false;
        for (size_t j = 0; j < n && !dominated; ++j) {
            if (j == k || std::isnan(up[j]) || std::isnan(down[j])) {
                continue;
            }
            // The strict clause lets exact ties stay: (3, 1) twice keeps both, while (3, 2) loses
            // to (3, 1).
            dominated = up[j] >= up[k] && down[j] <= down[k] && (up[j] > up[k] || down[j] < down[k]);
        }
        front[k] = !dominated;
    }
    return front;
}

long BestIndex(const std::vector<double>& values, bool higherIsBetter)
{
    long best = -1;
    for (size_t k = 0; k < values.size(); ++k) {
        if (std::isnan(values[k])) {
            continue;
        }
        // Strict comparison keeps the first of equal values; an empty or all-NaN list leaves -1.
        if (best < 0 || (higherIsBetter ? values[k] > values[best] : values[k] < values[best])) {
            best = static_cast<long>(k);
        }
    }
    return best;
}

}  // namespace quorvel_tool
