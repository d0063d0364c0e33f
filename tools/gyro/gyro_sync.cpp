#include "gyro/gyro_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gyro/text_format.h"

namespace quorvel_tool {
namespace {

struct Vec3 {
    double v[3];
};

// What the fit needs of one pair.
struct UsedPair {
    const PairMotion* m;
    double r;  // radius converting the turn to pixels
};

struct Eval {
    double cost = std::numeric_limits<double>::infinity();
    double focal = 0;
    double rms = 0;
    double bias[3] = {0, 0, 0};
};

// The small-angle image motion of a camera turn theta (x right, y down, z forward) at the image centre: the centre
// moves by f * (-theta_y, theta_x) and the picture turns by -theta_z. `bias` is a steady motion per pair that the
// turn does not explain (a gyro's rate bias, or the camera drifting sideways past the scene).
void Residual(const UsedPair& p, const double th[3], double f, const double bias[3], double e[3])
{
    e[0] = p.m->dx - (-f * th[1]) - bias[0];
    e[1] = p.m->dy - f * th[0] - bias[1];
    e[2] = p.r * (p.m->roll - (-th[2])) - bias[2];
}

// Cauchy's loss: quadratic for small residuals, logarithmic for large ones, so that a pair taken over by a moving
// object, or a failed fit, weighs hardly more than a pair that fits badly.
double Loss(double r2, double d) { return 0.5 * d * d * std::log1p(r2 / (d * d)); }

// Robust cost of one mapping at one offset, by iteratively reweighted least squares: the prediction is linear in
// the focal length (when it is unknown) and in the steady bias, so each round solves for them in closed form. The
// first rounds use Huber's weights, which converge from anywhere; the last use Cauchy's, which give outliers
// (almost) no pull.
Eval Evaluate(const std::vector<UsedPair>& pairs, const std::vector<Vec3>& theta, const SyncConfig& c)
{
    Eval ev;
    const bool fixed = c.focalPx > 0;
    const double fLo = 0.2 * c.frameWidth;
    const double fHi = 5.0 * c.frameWidth;
    double f = fixed ? c.focalPx : 0;
    double bias[3] = {0, 0, 0};
    std::vector<double> w(pairs.size(), 1.0);
    for (int it = 0; it < 6; ++it) {
        // Weighted sums of the two centre channels: measured y against predictor a (y = f a + b).
        double W = 0;
        double sy[2] = {0, 0};
        double sa[2] = {0, 0};
        double sya = 0;
        double saa = 0;
        double sz = 0;
        for (size_t k = 0; k < pairs.size(); ++k) {
            const double* th = theta[k].v;
            const double y[2] = {pairs[k].m->dx, pairs[k].m->dy};
            const double a[2] = {-th[1], th[0]};
            W += w[k];
            for (int ch = 0; ch < 2; ++ch) {
                sy[ch] += w[k] * y[ch];
                sa[ch] += w[k] * a[ch];
                sya += w[k] * y[ch] * a[ch];
                saa += w[k] * a[ch] * a[ch];
            }
            sz += w[k] * pairs[k].r * (pairs[k].m->roll + th[2]);
        }
        if (W <= 0) {
            break;
        }
        if (!fixed) {
            const double num = sya - (sy[0] * sa[0] + sy[1] * sa[1]) / W;
            const double den = saa - (sa[0] * sa[0] + sa[1] * sa[1]) / W;
            f = den > 0 ? num / den : fLo;
            f = std::clamp(f, fLo, fHi);
        }
        bias[0] = (sy[0] - f * sa[0]) / W;
        bias[1] = (sy[1] - f * sa[1]) / W;
        bias[2] = sz / W;
        for (size_t k = 0; k < pairs.size(); ++k) {
            double e[3];
            Residual(pairs[k], theta[k].v, f, bias, e);
            const double r2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
            const double r = std::sqrt(r2);
            const double d = c.lossScalePx;
            w[k] = it < 2 ? (r <= d ? 1.0 : d / r) : 1.0 / (1.0 + r2 / (d * d));
        }
    }
    double cost = 0;
    double sq = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        double e[3];
        Residual(pairs[k], theta[k].v, f, bias, e);
        const double r2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        cost += Loss(r2, c.lossScalePx);
        sq += r2;
    }
    const double n = static_cast<double>(std::max<size_t>(pairs.size(), 1));
    ev.cost = cost / n;
    ev.rms = std::sqrt(sq / n);
    ev.focal = f;
    std::copy(bias, bias + 3, ev.bias);
    return ev;
}

void TurnsAt(const GyroIntegral& g, const std::vector<UsedPair>& pairs, double offsetMs, std::vector<Vec3>* raw)
{
    raw->resize(pairs.size());
    const double o = offsetMs * 1e6;
    for (size_t k = 0; k < pairs.size(); ++k) {
        double a[3];
        double b[3];
        g.At(static_cast<double>(pairs[k].m->t0Ns) + o, a);
        g.At(static_cast<double>(pairs[k].m->t1Ns) + o, b);
        for (int i = 0; i < 3; ++i) {
            (*raw)[k].v[i] = b[i] - a[i];
        }
    }
}

void Map(const SignedAxes& axes, const std::vector<Vec3>& raw, std::vector<Vec3>* cam)
{
    cam->resize(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
        axes.Apply(raw[k].v, (*cam)[k].v);
    }
}

}  // namespace

GyroIntegral::GyroIntegral(const std::vector<GyroSample>& s)
{
    t_.reserve(s.size());
    acc_.reserve(3 * s.size());
    double a[3] = {0, 0, 0};
    for (size_t i = 0; i < s.size(); ++i) {
        if (i > 0) {
            const double dt = static_cast<double>(s[i].timestampNs - s[i - 1].timestampNs) * 1e-9;
            a[0] += 0.5 * (s[i - 1].x + s[i].x) * dt;
            a[1] += 0.5 * (s[i - 1].y + s[i].y) * dt;
            a[2] += 0.5 * (s[i - 1].z + s[i].z) * dt;
        }
        t_.push_back(static_cast<double>(s[i].timestampNs));
        acc_.insert(acc_.end(), a, a + 3);
    }
}

bool GyroIntegral::Covers(int64_t tNs) const
{
    return !t_.empty() && static_cast<double>(tNs) >= t_.front() && static_cast<double>(tNs) <= t_.back();
}

void GyroIntegral::At(double t, double out[3]) const
{
    if (t_.empty()) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const size_t hi = static_cast<size_t>(std::upper_bound(t_.begin(), t_.end(), t) - t_.begin());
    if (hi == 0 || hi == t_.size()) {
        const size_t i = hi == 0 ? 0 : t_.size() - 1;
        std::copy(&acc_[3 * i], &acc_[3 * i] + 3, out);
        return;
    }
    const size_t lo = hi - 1;
    const double span = t_[hi] - t_[lo];
    const double r = span > 0 ? (t - t_[lo]) / span : 1.0;
    for (int i = 0; i < 3; ++i) {
        out[i] = acc_[3 * lo + i] + (acc_[3 * hi + i] - acc_[3 * lo + i]) * r;
    }
}

namespace {

// One sync, in its steps: the pairs to judge on, the grid of every candidate at every offset, the refined offset,
// each pair's fit, and what could make the answer a guess.
class Search {
public:
    Search(const std::vector<GyroSample>& gyro, const SyncConfig& c, SyncResult* res)
        : c_(c), integral_(gyro), res_(res)
    {}

    // Only pairs the log covers at every offset tried, so that every offset is judged on the same pairs.
    bool SelectPairs(const std::vector<PairMotion>& all, std::string* error)
    {
        const int64_t lo = static_cast<int64_t>(std::llround((c_.baseOffsetMs - c_.rangeMs) * 1e6));
        const int64_t hi = static_cast<int64_t>(std::llround((c_.baseOffsetMs + c_.rangeMs) * 1e6));
        double motionSq = 0;
        for (const PairMotion& p : all) {
            if (!p.ok) {
                continue;
            }
            ++res_->pairsMeasured;
            if (!integral_.Covers(p.t0Ns + lo) || !integral_.Covers(p.t1Ns + hi)) {
                continue;
            }
            const double r = p.radius > 0 ? p.radius : 0.25 * c_.frameWidth;
            pairs_.push_back({&p, r});
            const double m2 = p.dx * p.dx + p.dy * p.dy + r * p.roll * r * p.roll;
            motionSq += m2;
            if (std::sqrt(m2) >= c_.minMotionPx) {
                ++res_->pairsInformative;
            }
        }
        res_->pairsUsed = static_cast<int>(pairs_.size());
        if (pairs_.empty()) {
            *error = "no frame pair has both a motion fit and gyro samples over the whole search range (" +
                     std::to_string(res_->pairsMeasured) + " pairs measured)";
            if (!all.empty()) {
                *error += "; frames at " + Fmt("%.3f", static_cast<double>(all.front().t0Ns) * 1e-9) + " to " +
                          Fmt("%.3f", static_cast<double>(all.back().t1Ns) * 1e-9) + " s, the log at " +
                          Fmt("%.3f", integral_.FirstNs() * 1e-9) + " to " + Fmt("%.3f", integral_.LastNs() * 1e-9) +
                          " s, searched " + Fmt("%+.0f", c_.baseOffsetMs - c_.rangeMs) + " to " +
                          Fmt("%+.0f", c_.baseOffsetMs + c_.rangeMs) +
                          " ms (are the frame times on the log's "
                          "clock? quorvel gyro check compares them)";
            }
            return false;
        }
        res_->motionRmsPx = std::sqrt(motionSq / pairs_.size());
        return true;
    }

    // Every candidate at every offset of the grid; the log's turns per pair are computed once per offset. Ranks the
    // candidates by their best cost and keeps the best one's curve. Returns the best one's best grid offset.
    double SearchGrid()
    {
        const int steps = static_cast<int>(std::floor(c_.rangeMs / c_.stepMs + 1e-9));
        const size_t nc = c_.candidates.size();
        std::vector<std::vector<Eval>> grid(nc);
        for (int s = -steps; s <= steps; ++s) {
            const double o = c_.baseOffsetMs + s * c_.stepMs;
            res_->curveOffsetMs.push_back(o);
            TurnsAt(integral_, pairs_, o, &raw_);
            for (size_t m = 0; m < nc; ++m) {
                Map(c_.candidates[m], raw_, &cam_);
                grid[m].push_back(Evaluate(pairs_, cam_, c_));
            }
        }
        std::vector<size_t> bestAt(nc, 0);
        std::vector<MappingScore> scores;
        for (size_t m = 0; m < nc; ++m) {
            for (size_t i = 1; i < grid[m].size(); ++i) {
                if (grid[m][i].cost < grid[m][bestAt[m]].cost) {
                    bestAt[m] = i;
                }
            }
            MappingScore sc;
            sc.axes = c_.candidates[m];
            sc.cost = grid[m][bestAt[m]].cost;
            sc.offsetMs = res_->curveOffsetMs[bestAt[m]];
            sc.focalPx = grid[m][bestAt[m]].focal;
            scores.push_back(sc);
        }
        std::vector<size_t> order(nc);
        for (size_t m = 0; m < nc; ++m) {
            order[m] = m;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return scores[a].cost < scores[b].cost; });
        for (size_t m : order) {
            res_->ranking.push_back(scores[m]);
        }
        const size_t best = order[0];
        res_->axes = c_.candidates[best];
        for (const Eval& e : grid[best]) {
            res_->curveCost.push_back(e.cost);
            res_->curveRmsPx.push_back(e.rms);
        }
        return res_->curveOffsetMs[bestAt[best]];
    }

    // Golden-section search between the grid neighbours of the best grid offset, to 0.01 ms; keeps the grid point
    // if nothing between does better.
    void RefineOffset(double o0)
    {
        double a = std::max(o0 - c_.stepMs, c_.baseOffsetMs - c_.rangeMs);
        double b = std::min(o0 + c_.stepMs, c_.baseOffsetMs + c_.rangeMs);
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        double x1 = b - g * (b - a);
        double x2 = a + g * (b - a);
        double f1 = CostAt(x1).cost;
        double f2 = CostAt(x2).cost;
        while (b - a > 0.01) {
            if (f1 <= f2) {
                b = x2;
                x2 = x1;
                f2 = f1;
                x1 = b - g * (b - a);
                f1 = CostAt(x1).cost;
            } else {
                a = x1;
                x1 = x2;
                f1 = f2;
                x2 = a + g * (b - a);
                f2 = CostAt(x2).cost;
            }
        }
        double o = 0.5 * (a + b);
        Eval fin = CostAt(o);
        const Eval grid = CostAt(o0);
        if (grid.cost < fin.cost) {
            o = o0;
            fin = grid;
        }
        res_->offsetMs = o;
        res_->focalPx = fin.focal;
        res_->focalEstimated = !(c_.focalPx > 0);
        res_->cost = fin.cost;
        res_->residualRmsPx = fin.rms;
        std::copy(fin.bias, fin.bias + 3, res_->biasPx);
        // The same mapping and focal length at the base offset: what the sync gained.
        SyncConfig fixedF = c_;
        fixedF.focalPx = fin.focal;
        TurnsAt(integral_, pairs_, c_.baseOffsetMs, &raw_);
        Map(res_->axes, raw_, &cam_);
        res_->baseResidualRmsPx = Evaluate(pairs_, cam_, fixedF).rms;
    }

    void FillPairFits()
    {
        TurnsAt(integral_, pairs_, res_->offsetMs, &raw_);
        Map(res_->axes, raw_, &cam_);
        const double f = res_->focalPx;
        const double* bias = res_->biasPx;
        for (size_t k = 0; k < pairs_.size(); ++k) {
            const PairMotion& m = *pairs_[k].m;
            PairFit pf;
            pf.number0 = m.number0;
            pf.number1 = m.number1;
            pf.measured[0] = m.dx;
            pf.measured[1] = m.dy;
            pf.measured[2] = pairs_[k].r * m.roll;
            pf.predicted[0] = -f * cam_[k].v[1] + bias[0];
            pf.predicted[1] = f * cam_[k].v[0] + bias[1];
            pf.predicted[2] = pairs_[k].r * -cam_[k].v[2] + bias[2];
            res_->pairs.push_back(pf);
        }
    }

    // What could make the answer a guess, and the confidence.
    void Judge()
    {
        if (res_->pairsInformative < c_.minInformativePairs) {
            res_->doubts.push_back("too little motion: " + std::to_string(res_->pairsInformative) +
                                   " frame pairs "
                                   "move more than " +
                                   Fmt("%.2g", c_.minMotionPx) + " px (at least " +
                                   std::to_string(c_.minInformativePairs) + " are needed to decide)");
        }
        JudgeMapping();
        JudgeOffset();
        if (res_->focalEstimated &&
            (res_->focalPx <= 0.2 * c_.frameWidth * 1.001 || res_->focalPx >= 5.0 * c_.frameWidth * 0.999)) {
            res_->doubts.push_back("the focal length ran to the edge of its range (" + Fmt("%.0f", res_->focalPx) +
                                   " px); give --focal-px");
        }
        const double explained = JudgeFit();
        const double motion =
            std::min(1.0, static_cast<double>(res_->pairsInformative) / (2.0 * c_.minInformativePairs));
        res_->confidence =
            std::min(1.0, res_->mappingMargin / 0.5) * std::min(1.0, res_->offsetMargin / 0.5) * explained * motion;
        res_->decided = res_->doubts.empty();
    }

private:
    Eval CostAt(double o)
    {
        TurnsAt(integral_, pairs_, o, &raw_);
        Map(res_->axes, raw_, &cam_);
        return Evaluate(pairs_, cam_, c_);
    }

    void JudgeMapping()
    {
        if (res_->ranking.size() < 2) {
            res_->mappingMargin = 1.0;
            return;
        }
        const MappingScore& r0 = res_->ranking[0];
        const MappingScore& r1 = res_->ranking[1];
        res_->mappingMargin = r1.cost > 0 ? 1.0 - res_->cost / r1.cost : 0.0;
        if (r1.cost <= c_.ambiguityRatio * r0.cost) {
            res_->doubts.push_back("two mappings fit about equally: " + r0.axes.Text() + " (cost " +
                                   Fmt("%.3g", r0.cost) + ") and " + r1.axes.Text() + " (cost " + Fmt("%.3g", r1.cost) +
                                   ")");
        }
    }

    // A clearly different offset (beyond a frame interval's worth of smoothing, 20 ms) that fits nearly as well: a
    // local minimum of the curve, or its end.
    void JudgeOffset()
    {
        double rival = std::numeric_limits<double>::infinity();
        double rivalAt = 0;
        const std::vector<double>& cc = res_->curveCost;
        const std::vector<double>& at = res_->curveOffsetMs;
        for (size_t i = 0; i < cc.size(); ++i) {
            const bool end = i == 0 || i + 1 == cc.size();
            const bool local = end || (cc[i] <= cc[i - 1] && cc[i] <= cc[i + 1]);
            if (local && std::fabs(at[i] - res_->offsetMs) > 20 && cc[i] < rival) {
                rival = cc[i];
                rivalAt = at[i];
            }
        }
        res_->offsetMargin = std::isfinite(rival) && rival > 0 ? 1.0 - res_->cost / rival : 1.0;
        if (std::isfinite(rival) && rival <= c_.ambiguityRatio * res_->cost) {
            res_->doubts.push_back("another clock offset fits about as well: " + Fmt("%+.1f", rivalAt) +
                                   " ms against " + Fmt("%+.1f", res_->offsetMs) + " ms");
        }
    }

    // How much of the motion the gyro explains, judged on the typical pair (medians), so that the few pairs a moving
    // object took over do not decide it.
    double JudgeFit()
    {
        std::vector<double> resid;
        std::vector<double> moved;
        long poor = 0;
        for (const PairFit& p : res_->pairs) {
            const double e0 = p.measured[0] - p.predicted[0];
            const double e1 = p.measured[1] - p.predicted[1];
            const double e2 = p.measured[2] - p.predicted[2];
            resid.push_back(std::sqrt(e0 * e0 + e1 * e1 + e2 * e2));
            moved.push_back(std::sqrt(p.measured[0] * p.measured[0] + p.measured[1] * p.measured[1] +
                                      p.measured[2] * p.measured[2]));
            poor += resid.back() > 3 * c_.lossScalePx ? 1 : 0;
        }
        auto median = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
            return v[v.size() / 2];
        };
        res_->residualMedianPx = median(resid);
        res_->motionMedianPx = median(moved);
        res_->poorPairs = static_cast<int>(poor);
        if (2 * poor > static_cast<long>(pairs_.size())) {
            res_->doubts.push_back("most frame pairs do not fit any candidate: " + std::to_string(poor) + " of " +
                                   std::to_string(pairs_.size()) + " are off by more than " +
                                   Fmt("%.1f", 3 * c_.lossScalePx) + " px");
        }
        const double ratio = res_->motionMedianPx > 0 ? res_->residualMedianPx / res_->motionMedianPx : 1.0;
        return std::max(0.0, 1.0 - ratio * ratio);
    }

    const SyncConfig& c_;
    const GyroIntegral integral_;
    SyncResult* res_;
    std::vector<UsedPair> pairs_;
    std::vector<Vec3> raw_;  // scratch: the log's turns per pair, and mapped to the camera
    std::vector<Vec3> cam_;
};

}  // namespace

bool SyncGyro(const std::vector<GyroSample>& gyro, const std::vector<PairMotion>& all, const SyncConfig& config,
              SyncResult* res, std::string* error)
{
    *res = SyncResult();
    SyncConfig c = config;
    if (c.candidates.empty()) {
        c.candidates = AllSignedAxes();
    }
    if (!(c.stepMs > 0) || !(c.rangeMs >= 0) || !(c.frameWidth > 0)) {
        *error = "bad search settings (step, range or frame width)";
        return false;
    }
    if (gyro.size() < 2) {
        *error = "the gyro log has fewer than two samples";
        return false;
    }
    Search search(gyro, c, res);
    if (!search.SelectPairs(all, error)) {
        return false;
    }
    search.RefineOffset(search.SearchGrid());
    search.FillPairFits();
    search.Judge();
    return true;
}

}  // namespace quorvel_tool
