/*
 * Reads a gyro log of timestamped three-axis rates, runs a fixed series of checks over it and
 * turns the findings into a text report, a JSON report and an exit code. The rows are loaded once
 * and then only read, while every check writes its numbers and findings into one shared report.
 * Order matters: the interval check must run first because the gap, start-up and coverage limits
 * scale with its median interval, and the coverage check sets the time span that the axis check
 * uses. The first finding of severity "error" makes the log unusable and supplies the reason.
 */
#include "gyro/gyro_check.h"

#include <algorithm>
#include <cmath>

#include "gyro/text_format.h"
#include "input/csv_reader.h"
#include "input/frame_times.h"
#include "output/json_writer.h"

namespace quorvel_tool {
namespace {

// The library zeroes samples beyond this rate and integrates in whole milliseconds.
constexpr double kLibraryMaxRate = 20.0;
// Full-scale ranges gyros commonly have: 250, 500, 1000 and 2000 degrees per second.
constexpr double kFullScales[] = {4.3633, 8.7266, 17.4533, 34.9066};
// Limits only the gaps that are listed and reported as findings; gapCount still holds the full
// number.
constexpr int kTopGaps = 5;

// One numeric row: its line in the file, its time in nanoseconds and its x, y, z rates in rad/s.
struct Row {
    long line;
    int64_t t;
    double v[3];
};

std::string Lines(long a, long b)
{
    return a == b || b == 0 ? "line " + std::to_string(a) : "lines " + std::to_string(a) + "-" + std::to_string(b);
}

// Takes the vector by value because nth_element reorders it. For an even count the upper of the
// two middle values is returned, not their mean: {1, 2, 3, 4} gives m = 2 and so 3. Empty input
// gives 0, which Intervals relies on to detect that there were no usable intervals.
double Median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    const size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(m), v.end());
    return v[m];
}

const char* AxisName(int a) { return a == 0 ? "x" : a == 1 ? "y" : "z"; }

// The checks, each one step over the rows read; every finding names its line and time.
class LogChecker {
public:
    // Borrows the report, which must outlive the checker.
    explicit LogChecker(CheckReport* rep) : rep_(rep) {}

    // Fills rows_ with the numeric rows in file order and sets the first and last times. A bad row
    // is counted and skipped, not fatal, so the later checks still run on the rest. False comes
    // only from a failed open; a log with too few samples returns true and carries an error
    // finding instead.
    bool Read(const std::string& path, std::string* error)
    {
        CsvReader csv;
        if (!csv.Open(path, error)) {
            return false;
        }
        std::vector<std::string> f;
        long firstMalformed = 0;
        while (csv.Next(&f)) {
            ++rep_->rows;
            Row r{csv.LineNumber(), 0, {0, 0, 0}};
            // The field count is tested first, so the short-circuit keeps f[1] to f[3] from being
            // read on a short row.
            const bool numeric = f.size() == 4 && ParseInt64Field(f[0], &r.t) && ParseDoubleField(f[1], &r.v[0]) &&
                                 ParseDoubleField(f[2], &r.v[1]) && ParseDoubleField(f[3], &r.v[2]);
            if (!numeric) {
                double ignored = 0;
                // Only the very first row can be a header, and only if its first field is not a
                // number: "t,x,y,z" passes, while a first row "12,1,2" with a field missing is
                // counted as malformed.
                if (rep_->rows == 1 && !ParseDoubleField(f[0], &ignored)) {
                    rep_->header = true;
                    continue;
                }
                ++rep_->malformed;
                if (firstMalformed == 0) {
                    firstMalformed = r.line;
                }
                continue;
            }
            rows_.push_back(r);
        }
        rep_->samples = static_cast<long>(rows_.size());
        // The finding points at the first bad line, but its time is that of the first good sample,
        // which Add turns into 0 s.
        if (rep_->malformed > 0) {
            Add("error", "malformed", firstMalformed, 0, rows_.empty() ? 0 : rows_.front().t, rep_->malformed,
                std::to_string(rep_->malformed) + " row(s) are not timestamp_ns,x,y,z (first at line " +
                    std::to_string(firstMalformed) + "); quorvel run refuses the log");
        }
        // Returning here leaves firstNs and lastNs at 0; CheckGyroLog sees the sample count and
        // runs none of the other checks.
        if (rows_.size() < 2) {
            Add("error", "rate", 0, 0, 0, rep_->samples,
                "only " + std::to_string(rows_.size()) + " sample(s): nothing to integrate");
            return true;
        }
        // The extremes are searched for, not taken from the ends, because timestamps may go
        // backwards.
        rep_->firstNs = rows_.front().t;
        rep_->lastNs = rows_.front().t;
        for (const Row& r : rows_) {
            rep_->firstNs = std::min(rep_->firstNs, r.t);
            rep_->lastNs = std::max(rep_->lastNs, r.t);
        }
        return true;
    }

    // Intervals: repeats, backwards steps, the rate and its jitter, gaps.
    // False when no two samples have different times (nothing else can be judged).
    bool Intervals()
    {
        // Positive intervals in milliseconds; repeats and backwards steps stay out so that they
        // cannot pull the median down.
        std::vector<double> dts;
        long firstRepeat = 0;
        int64_t repeatT = 0;
        long firstBack = 0;
        int64_t backT = 0;
        for (size_t i = 1; i < rows_.size(); ++i) {
            const int64_t d = rows_[i].t - rows_[i - 1].t;
            if (d == 0) {
                // The old value of the counter is tested, so the line and time are stored for the
                // first repeat only; the same idiom is used for the other counters in this class.
                if (rep_->repeats++ == 0) {
                    firstRepeat = rows_[i].line;
                    repeatT = rows_[i].t;
                }
            } else if (d < 0) {
                if (rep_->backwards++ == 0) {
                    firstBack = rows_[i].line;
                    backT = rows_[i].t;
                }
            } else {
                dts.push_back(static_cast<double>(d) * 1e-6);
            }
        }
        if (rep_->backwards > 0) {
            Add("error", "backwards", firstBack, 0, backT, rep_->backwards,
                std::to_string(rep_->backwards) + " timestamp(s) go backwards (first at line " +
                    std::to_string(firstBack) + "); quorvel run refuses the log");
        }
        if (rep_->repeats > 0) {
            Add("warning", "repeat", firstRepeat, 0, repeatT, rep_->repeats,
                std::to_string(rep_->repeats) + " timestamp(s) repeat the one before (first at line " +
                    std::to_string(firstRepeat) + "); the library keeps the first of each");
        }
        // A median is used so that a few long gaps do not shift the nominal rate; a median of 5 ms
        // gives 200 Hz.
        rep_->medianDtMs = Median(dts);
        rep_->rateHz = rep_->medianDtMs > 0 ? 1000.0 / rep_->medianDtMs : 0;
        {
            // Jitter is the median distance from the median interval. An interval counts as
            // irregular only when it is strictly more than 25 % off: with a 5 ms median, 6.25 ms
            // is still regular and 6.3 ms is not.
            std::vector<double> dev;
            long off = 0;
            for (double d : dts) {
                dev.push_back(std::fabs(d - rep_->medianDtMs));
                off += std::fabs(d - rep_->medianDtMs) > 0.25 * rep_->medianDtMs ? 1 : 0;
            }
            rep_->jitterMs = Median(dev);
            rep_->irregularShare = dts.empty() ? 0 : static_cast<double>(off) / dts.size();
        }
        // Every interval in dts is positive, so a zero median means that dts is empty. Returning
        // false stops the run, since the later limits are multiples of this median and would
        // collapse to zero.
        if (rep_->medianDtMs <= 0) {
            Add("error", "rate", 0, 0, rows_.front().t, rep_->samples, "no two samples have different times");
            return false;
        }
        // 50 Hz corresponds to a median interval of 20 ms.
        if (rep_->rateHz < 50) {
            Add("warning", "rate", 0, 0, rows_.front().t, rep_->samples,
                "the rate is only " + Fmt("%.1f", rep_->rateHz) + " Hz: a frame interval holds few samples");
        }
        if (rep_->irregularShare > 0.1) {
            Add("warning", "rate", 0, 0, rows_.front().t, 0,
                Fmt("%.0f", 100 * rep_->irregularShare) + " % of the intervals are more than 25 % off the median");
        }
        return true;
    }

    // Gaps: intervals over 2.5 median intervals.
    void Gaps()
    {
        std::vector<CheckGap> gaps;
        for (size_t i = 1; i < rows_.size(); ++i) {
            const double d = static_cast<double>(rows_[i].t - rows_[i - 1].t) * 1e-6;
            // With a 5 ms median, a gap must exceed 12.5 ms. Negative steps can never pass, so
            // rows that go backwards are not taken for gaps.
            if (d > 2.5 * rep_->medianDtMs) {
                // The line is that of the sample after the gap, but the time is that of the sample
                // before it, where the gap starts.
                gaps.push_back({rows_[i].line, static_cast<double>(rows_[i - 1].t - rows_.front().t) * 1e-9, d});
            }
        }
        // Counted before the list is cut, so the total covers the gaps that are not listed.
        rep_->gapCount = static_cast<long>(gaps.size());
        // The stable sort keeps gaps of equal length in log order, which makes the listed ones
        // predictable.
        std::stable_sort(gaps.begin(), gaps.end(), [](const CheckGap& a, const CheckGap& b) { return a.ms > b.ms; });
        if (gaps.size() > kTopGaps) {
            gaps.resize(kTopGaps);
        }
        rep_->gaps = gaps;
        for (const CheckGap& g : gaps) {
            const bool libraryRejects = g.ms >= 300;
            // The gap's time is relative to the first sample, so it is turned back into an
            // absolute timestamp here; Add subtracts the first sample's time again.
            Add("warning", "gap", g.line, 0, rows_.front().t + static_cast<int64_t>(g.timeS * 1e9), 1,
                Fmt("%.1f", g.ms) + " ms without samples before line " + std::to_string(g.line) + " (at " +
                    Fmt("%.3f", g.timeS) + " s)" +
                    (libraryRejects ? "; the library treats 300 ms or more as a fault and does not integrate it" : ""));
        }
    }

    // What the library itself drops or zeroes: a second sample in the same millisecond, its frozen-value rule, and
    // rates beyond 20 rad/s.
    void LibraryRules()
    {
        int64_t lastMs = -1;
        bool haveLast = false;
        // Rows that got past the same-millisecond test, including those beyond the rate limit. The
        // pointers stay valid because rows_ does not change after Read.
        std::vector<const Row*> kept;
        const Row* firstSame = nullptr;
        const Row* firstFrozen = nullptr;
        const Row* firstLarge = nullptr;
        for (const Row& r : rows_) {
            // Whole milliseconds: samples at 5,000,000 and 5,900,000 ns both give 5, so the second
            // is counted and skipped. A skipped row does not reach the rate or frozen tests and
            // never becomes a neighbour for later comparisons.
            const int64_t ms = r.t / 1000000;
            if (haveLast && ms <= lastMs) {
                if (rep_->sameMs++ == 0) {
                    firstSame = &r;
                }
                continue;
            }
            haveLast = true;
            lastMs = ms;
            const bool large = std::fabs(r.v[0]) > kLibraryMaxRate || std::fabs(r.v[1]) > kLibraryMaxRate ||
                               std::fabs(r.v[2]) > kLibraryMaxRate;
            if (large && rep_->tooLarge++ == 0) {
                firstLarge = &r;
            }
            // The frozen test starts once 100 rows have been kept, so the 101st is the first that
            // can be counted.
            if (!large && kept.size() >= 100) {
                const Row& p1 = *kept[kept.size() - 1];
                const Row& p2 = *kept[kept.size() - 2];
                // The comparison is made in float precision. From magnitude 2 upwards neighbouring
                // floats lie further apart than this, so there only equal values match; smaller
                // values may differ slightly and still match.
                const double eps = 1.1920929e-7;
                bool someSame1 = false;
                bool someSame2 = false;
                // The matching axes need not be the same: a sample whose x equals the previous x
                // and whose z equals the z before that counts as frozen, even though y changed
                // both times.
                for (int a = 0; a < 3; ++a) {
                    const float v = static_cast<float>(r.v[a]);
                    someSame1 = someSame1 || std::fabs(v - static_cast<float>(p1.v[a])) < eps;
                    someSame2 = someSame2 || std::fabs(v - static_cast<float>(p2.v[a])) < eps;
                }
                if (someSame1 && someSame2 && rep_->frozen++ == 0) {
                    firstFrozen = &r;
                }
            }
            kept.push_back(&r);
        }
        if (rep_->sameMs > 0) {
            // More than 1 % of the samples raises this from info to warning: of 1000 samples, 10
            // give an info and 11 a warning.
            Add(rep_->sameMs * 100 > rep_->samples ? "warning" : "info", "same-ms", firstSame->line, 0, firstSame->t,
                rep_->sameMs,
                std::to_string(rep_->sameMs) +
                    " sample(s) fall in the same millisecond as the one before (first at "
                    "line " +
                    std::to_string(firstSame->line) +
                    "); the library works in whole milliseconds and drops "
                    "them");
        }
        if (rep_->frozen > 0) {
            // The threshold here is 5 %: of 1000 samples, 50 give an info and 51 a warning.
            Add(rep_->frozen * 20 > rep_->samples ? "warning" : "info", "frozen", firstFrozen->line, 0, firstFrozen->t,
                rep_->frozen,
                std::to_string(rep_->frozen) + " sample(s) (" + Fmt("%.1f", 100.0 * rep_->frozen / rep_->samples) +
                    " %) repeat a component of each of the two before (first at line " +
                    std::to_string(firstFrozen->line) + "): the library takes them as frozen and zeroes them");
        }
        if (rep_->tooLarge > 0) {
            Add("warning", "too-large", firstLarge->line, 0, firstLarge->t, rep_->tooLarge,
                std::to_string(rep_->tooLarge) + " sample(s) exceed 20 rad/s (first at line " +
                    std::to_string(firstLarge->line) + "); the library zeroes them");
        }
    }

    // Runs of consecutive rows that `same` finds equal to the run's first row, and which of them count (by length
    // and by milliseconds from the first row to the last).
    struct HeldRuns {
        long count = 0;    // runs that count
        long samples = 0;  // rows in them
        size_t bestStart = 0;
        size_t bestLen = 0;  // the longest of them (the first when two are as long)
    };
    // Splits the rows into back-to-back runs and gives the length and duration of each to
    // `counts`. Rows are compared with the first row of the run, not with the one before. For the
    // values 1, 1, 2, 2, 2 a run of two closes at i = 2 and a run of three at i = 5.
    template <typename Same, typename Counts>
    HeldRuns FindHeldRuns(Same same, Counts counts) const
    {
        HeldRuns held;
        size_t start = 0;
        // The loop goes one step past the last row so that the run reaching the end of the log is
        // closed and judged too.
        for (size_t i = 1; i <= rows_.size(); ++i) {
            if (i < rows_.size() && same(rows_[i], rows_[start])) {
                continue;
            }
            const size_t len = i - start;
            const double ms = static_cast<double>(rows_[i - 1].t - rows_[start].t) * 1e-6;
            if (counts(len, ms)) {
                ++held.count;
                held.samples += static_cast<long>(len);
                // Strictly longer, so the earliest of equally long runs is kept.
                if (len > held.bestLen) {
                    held.bestLen = len;
                    held.bestStart = start;
                }
            }
            start = i;
        }
        return held;
    }

    // Stuck axes: one value held for 100 ms and 20 samples or more; stuck samples: all three held for 5 or more.
    void Stuck()
    {
        for (int a = 0; a < 3; ++a) {
            // Both limits must hold. At 200 Hz, 20 equal samples span only 95 ms, so 21 are
            // needed; at low rates the sample count is the stricter limit.
            const HeldRuns held = FindHeldRuns([a](const Row& r, const Row& first) { return r.v[a] == first.v[a]; },
                                               [](size_t len, double ms) { return len >= 20 && ms >= 100; });
            const long runs = held.count;
            const size_t bestStart = held.bestStart;
            const size_t bestLen = held.bestLen;
            if (runs > 0) {
                const Row& s = rows_[bestStart];
                const Row& e = rows_[bestStart + bestLen - 1];
                // The count in this finding is the length of the longest run, while the
                // stuck-sample finding below gives the rows of all its runs together.
                Add("warning", "stuck-axis", s.line, e.line, s.t, static_cast<long>(bestLen),
                    std::string("axis ") + AxisName(a) + " holds one value in " + std::to_string(runs) +
                        " run(s) of 100 ms or more; the longest: " + std::to_string(bestLen) + " samples (" +
                        Fmt("%.0f", static_cast<double>(e.t - s.t) * 1e-6) + " ms) at " + Fmt("%g", s.v[a]) +
                        " rad/s, " + Lines(s.line, e.line));
            }
        }
        const HeldRuns held =
            FindHeldRuns([](const Row& r,
                            const Row&
                                first) { return r.v[0] == first.v[0] && r.v[1] == first.v[1] && r.v[2] == first.v[2]; },
                         [](size_t len, double) { return len >= 5; });
        const long runs = held.count;
        const long samplesIn = held.samples;
        const size_t bestStart = held.bestStart;
        const size_t bestLen = held.bestLen;
        if (runs > 0) {
            const Row& s = rows_[bestStart];
            const Row& e = rows_[bestStart + bestLen - 1];
            // A single run that covers the whole log is an error and makes the log unusable;
            // shorter runs are only a warning.
            const bool all = bestLen == rows_.size();
            Add(all ? "error" : "warning", "stuck-sample", s.line, e.line, s.t, samplesIn,
                all ? std::string("every sample holds the same values: the sensor is stuck")
                    : std::to_string(runs) + " run(s) of 5 or more identical samples; the longest: " +
                          std::to_string(bestLen) + " samples (" + Fmt("%.0f", static_cast<double>(e.t - s.t) * 1e-6) +
                          " ms), " + Lines(s.line, e.line));
        }
    }

    // Clipping: a flat top at the axis's largest magnitude, or values at a common full-scale limit.
    void Clipping()
    {
        for (int a = 0; a < 3; ++a) {
            double peak = 0;
            for (const Row& r : rows_) {
                peak = std::max(peak, std::fabs(r.v[a]));
            }
            // Stored before the early exit below, so that the report has a peak for quiet axes as
            // well.
            rep_->axisPeak[a] = peak;
            // An axis that stays below 1 rad/s is far under the smallest full-scale range listed,
            // and repeated peak values are likely there without any clipping.
            if (peak < 1.0) {
                continue;
            }
            long atPeak = 0;
            long nearScale = 0;
            long first = 0;
            long firstNear = 0;
            int64_t firstT = 0;
            for (const Row& r : rows_) {
                const double m = std::fabs(r.v[a]);
                // The tiny relative margin lets values that differ from the peak only by rounding
                // count as equal to it.
                if (m >= peak * (1 - 1e-9)) {
                    if (atPeak++ == 0) {
                        first = r.line;
                        firstT = r.t;
                    }
                }
                for (double fs : kFullScales) {
                    // A band of 0.5 % on either side: for 17.4533 it runs from about 17.366 to
                    // 17.541. The bands do not overlap, so a sample is counted at most once.
                    if (m >= 0.995 * fs && m <= 1.005 * fs) {
                        if (nearScale++ == 0) {
                            firstNear = r.line;
                        }
                    }
                }
            }
            // Every axis reaches its peak at least once, so three samples are asked for before a
            // flat top is assumed.
            if (atPeak >= 3 || nearScale >= 3) {
                Add("warning", "clipping", atPeak >= 3 ? first : firstNear, 0, firstT, std::max(atPeak, nearScale),
                    std::string("axis ") + AxisName(a) + " sits at " + Fmt("%.4g", peak) + " rad/s on " +
                        std::to_string(std::max(atPeak, nearScale)) + " samples (first at line " +
                        std::to_string(atPeak >= 3 ? first : firstNear) +
                        "): a full-scale limit; the turn is under-measured while it clips");
            }
        }
    }

    // Start-up junk: leading all-zero samples, and leading intervals that are off before the rate settles (ten
    // regular intervals in a row).
    void Startup()
    {
        size_t zeros = 0;
        while (zeros < rows_.size() && rows_[zeros].v[0] == 0 && rows_[zeros].v[1] == 0 && rows_[zeros].v[2] == 0) {
            ++zeros;
        }
        // Index of the sample that ends the last irregular interval, which makes it also the
        // number of samples before the steady part. With a 5 ms median and intervals of 20, 5, 5
        // and so on, i = 1 sets settle to 1 and ten regular intervals then end the loop, leaving
        // one start-up sample.
        size_t settle = 0;
        int regular = 0;
        for (size_t i = 1; i < rows_.size() && regular < 10; ++i) {
            const double d = static_cast<double>(rows_[i].t - rows_[i - 1].t) * 1e-6;
            if (std::fabs(d - rep_->medianDtMs) <= 0.25 * rep_->medianDtMs) {
                ++regular;
            } else {
                // One irregular interval restarts the count, because the ten must follow each
                // other directly.
                regular = 0;
                settle = i;
            }
        }
        // The two signs overlap at the start of the log, so the longer one decides how many
        // samples are reported.
        const size_t junk = std::max(zeros, settle);
        // Only an all-zero log can reach the full row count, and that is not start-up, so it gets
        // no finding here.
        if (junk > 0 && junk < rows_.size()) {
            const Row& e = rows_[junk - 1];
            Add("warning", "startup", rows_.front().line, e.line, rows_.front().t, static_cast<long>(junk),
                "the first " + std::to_string(junk) + " sample(s) (" + Lines(rows_.front().line, e.line) + ", " +
                    Fmt("%.0f", static_cast<double>(e.t - rows_.front().t) * 1e-6) + " ms) look like start-up: " +
                    (zeros >= settle ? "all zero" : "irregular intervals before the rate settles"));
        }
    }

    // Frames against the log. Sets the span over which the axes are judged: the frames' when they are in the log,
    // else the whole log.
    void Coverage(const std::vector<int64_t>& frameTimesNs, double clockOffsetMs)
    {
        // These defaults remain when there are no frames or when fewer than two of them lie in the
        // log.
        spanLo_ = rep_->firstNs;
        spanHi_ = rep_->lastNs;
        if (!frameTimesNs.empty()) {
            // Milliseconds to nanoseconds, so 1.5 becomes 1,500,000. The offset is added to frame
            // times to bring them onto the log's clock.
            const int64_t off = static_cast<int64_t>(std::llround(clockOffsetMs * 1e6));
            rep_->frames = static_cast<long>(frameTimesNs.size());
            rep_->firstFrameNs = *std::min_element(frameTimesNs.begin(), frameTimesNs.end()) + off;
            rep_->lastFrameNs = *std::max_element(frameTimesNs.begin(), frameTimesNs.end()) + off;
            long before = 0;
            long after = 0;
            // Frames exactly on the first or last sample time count as inside.
            for (int64_t t : frameTimesNs) {
                before += t + off < rep_->firstNs ? 1 : 0;
                after += t + off > rep_->lastNs ? 1 : 0;
            }
            rep_->framesOutside = before + after;
            const double cover = 100.0 * (rep_->frames - rep_->framesOutside) / rep_->frames;
            // Times are shown relative to the earliest sample, so a frame before the log appears
            // with a negative time.
            auto since = [&](int64_t t) { return Fmt("%.3f", static_cast<double>(t - rep_->firstNs) * 1e-9); };
            const std::string span = "frames " + since(rep_->firstFrameNs) + " to " + since(rep_->lastFrameNs) +
                                     " s, log 0 to " + since(rep_->lastNs) + " s (times from the first sample)";
            // At least two frames must lie inside the log, so a list with a single frame ends here
            // as well.
            if (rep_->frames - rep_->framesOutside < 2) {
                Add("error", "coverage", 0, 0, rep_->firstNs, rep_->framesOutside,
                    "the log does not cover the frames: " + std::to_string(rep_->framesOutside) + " of " +
                        std::to_string(rep_->frames) + " frames lie outside it (" + span + ")");
            } else if (rep_->framesOutside > 0) {
                Add("warning", "coverage", 0, 0, before > 0 ? rep_->firstNs : rep_->lastNs, rep_->framesOutside,
                    std::to_string(rep_->framesOutside) + " of " + std::to_string(rep_->frames) +
                        " frames lie outside the log (" + std::to_string(before) + " before, " + std::to_string(after) +
                        " after; " + Fmt("%.1f", cover) + " % covered; " + span + ")");
            } else {
                Add("info", "coverage", 0, 0, rep_->firstFrameNs, 0,
                    "all " + std::to_string(rep_->frames) + " frames lie within the log (" + span + ")");
            }
            // Frames inside the log's range but in one of its gaps: the turn there is interpolated across the gap.
            {
                std::vector<int64_t> ts;
                for (const Row& r : rows_) {
                    ts.push_back(r.t);
                }
                // lower_bound needs ascending times, and the rows may hold backwards steps.
                std::sort(ts.begin(), ts.end());
                // Three median intervals but at least 10 ms: 15 ms at 200 Hz, and 10 ms at 1000
                // Hz, where three intervals would be only 3 ms.
                const double farMs = std::max(3 * rep_->medianDtMs, 10.0);
                int64_t firstIn = 0;
                for (int64_t t : frameTimesNs) {
                    const int64_t ft = t + off;
                    if (ft < rep_->firstNs || ft > rep_->lastNs) {
                        continue;
                    }
                    // The nearest sample is either the first one at or after the frame or the one
                    // just before it. With samples at 100 and 200 ms and a limit of 15 ms, a frame
                    // at 150 ms is 50 ms from both and counts, while one at 110 ms does not.
                    const auto hi = std::lower_bound(ts.begin(), ts.end(), ft);
                    double nearest = hi != ts.end() ? static_cast<double>(*hi - ft) : 1e300;
                    if (hi != ts.begin()) {
                        nearest = std::min(nearest, static_cast<double>(ft - *(hi - 1)));
                    }
                    if (nearest * 1e-6 > farMs) {
                        // Frame times may come in any order, so the earliest is tracked by
                        // comparison and not by position.
                        if (rep_->framesInGaps++ == 0 || ft < firstIn) {
                            firstIn = ft;
                        }
                    }
                }
                if (rep_->framesInGaps > 0) {
                    Add("warning", "coverage", 0, 0, firstIn, rep_->framesInGaps,
                        std::to_string(rep_->framesInGaps) + " frame(s) fall in gaps of the log, more than " +
                            Fmt("%.1f", farMs) + " ms from the nearest sample (the first at " +
                            Fmt("%.3f", static_cast<double>(firstIn - rep_->firstNs) * 1e-9) + " s)");
                }
            }
            if (rep_->frames - rep_->framesOutside >= 2) {
                // The overlap of frames and log, so that motion before the first frame or after
                // the last does not weigh on the axis shares.
                spanLo_ = std::max(rep_->firstFrameNs, rep_->firstNs);
                spanHi_ = std::min(rep_->lastFrameNs, rep_->lastNs);
            }
        }
    }

    // Which axes carry the motion (over the frames' span when known).
    void Axes()
    {
        double sq[3] = {0, 0, 0};
        long n = 0;
        for (const Row& r : rows_) {
            // Both ends of the span are included.
            if (r.t < spanLo_ || r.t > spanHi_) {
                continue;
            }
            ++n;
            for (int a = 0; a < 3; ++a) {
                sq[a] += r.v[a] * r.v[a];
            }
        }
        const double total = sq[0] + sq[1] + sq[2];
        int order[3] = {0, 1, 2};
        for (int a = 0; a < 3; ++a) {
            // The RMS is in rad/s, while the share is the axis's part of the summed squares: RMS
            // values of 3, 4 and 0 give shares of 0.36, 0.64 and 0. The guards give zeros when no
            // row lies in the span or nothing moves.
            rep_->axisRms[a] = n > 0 ? std::sqrt(sq[a] / n) : 0;
            rep_->axisShare[a] = total > 0 ? sq[a] / total : 0;
        }
        // Sorts axis indices, not values, so that the axis with the most motion is named first.
        std::sort(order, order + 3, [&](int x, int y) { return rep_->axisShare[x] > rep_->axisShare[y]; });
        std::string text = "motion by axis";
        text += rep_->frames > 0 ? " over the frames" : "";
        text += ": ";
        for (int i = 0; i < 3; ++i) {
            const int a = order[i];
            text += std::string(i > 0 ? ", " : "") + AxisName(a) + " " + Fmt("%.0f", 100 * rep_->axisShare[a]) +
                    " % (" + Fmt("%.3f", rep_->axisRms[a]) + " rad/s RMS)";
        }
        Add("info", "axes", 0, 0, spanLo_, n, text);
        if (total == 0 && n > 0) {
            Add("warning", "axes", 0, 0, spanLo_, n, "the log shows no motion at all there");
        }
    }

private:
    // The single way into the findings list. Times are stored relative to the first row in file
    // order, or as 0 when there are no rows. Only the first error sets the reason, so the order in
    // which the checks run decides which one is given when there are several.
    void Add(const char* sev, const char* kind, long line, long last, int64_t t, long count, const std::string& text)
    {
        CheckFinding x;
        x.severity = sev;
        x.kind = kind;
        x.line = line;
        x.lastLine = last;
        x.timeS = rows_.empty() ? 0.0 : static_cast<double>(t - rows_.front().t) * 1e-9;
        x.count = count;
        x.text = text;
        rep_->findings.push_back(x);
        if (std::string(sev) == "error" && rep_->usable) {
            rep_->usable = false;
            rep_->reason = text;
        }
    }

    CheckReport* rep_;
    std::vector<Row> rows_;
    // Time span in log nanoseconds, written by Coverage and read by Axes.
    int64_t spanLo_ = 0;
    int64_t spanHi_ = 0;
};

}  // namespace

bool CheckGyroLog(const std::string& path, const std::vector<int64_t>& frameTimesNs, double clockOffsetMs,
                  CheckReport* rep, std::string* error)
{
    *rep = CheckReport();
    LogChecker check(rep);
    if (!check.Read(path, error)) {
        return false;
    }
    // Still a success for the caller: the report then holds an error finding, and the fields of
    // the checks that did not run keep their defaults.
    if (rep->samples < 2 || !check.Intervals()) {
        return true;
    }
    check.Gaps();
    check.LibraryRules();
    check.Stuck();
    check.Clipping();
    check.Startup();
    // Must come before Axes, which would otherwise filter the rows by a span of 0 to 0.
    check.Coverage(frameTimesNs, clockOffsetMs);
    check.Axes();
    return true;
}

// Prints a summary line, then the findings by falling severity and, within one severity, in the
// order they were added, and last the verdict.
std::string CheckReportText(const CheckReport& r, const std::string& path)
{
    std::string s = "gyro check: " + path + "\n";
    s += "  " + std::to_string(r.samples) + " samples" + (r.header ? " (and a header)" : "") + ", " +
         Fmt("%.3f", static_cast<double>(r.lastNs - r.firstNs) * 1e-9) + " s, " + Fmt("%.1f", r.rateHz) +
         " Hz (median interval " + Fmt("%.3f", r.medianDtMs) + " ms, jitter " + Fmt("%.3f", r.jitterMs) + " ms, " +
         Fmt("%.1f", 100 * r.irregularShare) + " % irregular), " + std::to_string(r.gapCount) + " gap(s)\n";
    static const char* order[] = {"error", "warning", "info"};
    for (const char* sev : order) {
        for (const CheckFinding& f : r.findings) {
            if (f.severity == sev) {
                s += std::string("  ") + sev + " [" + f.kind + "] " + f.text + "\n";
            }
        }
    }
    s += r.usable ? "usable\n" : "NOT USABLE: " + r.reason + "\n";
    return s;
}

// Writes the same report as one JSON object. Members that have no meaning for the log at hand are
// left out instead of being written as zeros: the reason when it is usable, frame times when there
// are no frames, and the lines of findings about the whole log.
std::string CheckReportJson(const CheckReport& r, const std::string& path)
{
    JsonWriter j;
    j.BeginObject();
    j.String("log", path);
    j.Bool("usable", r.usable);
    if (!r.usable) {
        j.String("reason", r.reason);
    }
    j.Int("samples", r.samples);
    j.Int("malformed_rows", r.malformed);
    j.Bool("header", r.header);
    j.Int("first_ns", r.firstNs);
    j.Int("last_ns", r.lastNs);
    j.Double("rate_hz", r.rateHz);
    j.Double("median_interval_ms", r.medianDtMs);
    j.Double("jitter_ms", r.jitterMs);
    j.Double("irregular_share", r.irregularShare);
    j.Int("repeats", r.repeats);
    j.Int("backwards", r.backwards);
    j.Int("same_millisecond", r.sameMs);
    j.Int("library_frozen", r.frozen);
    j.Int("above_20_rad_s", r.tooLarge);
    j.Int("gap_count", r.gapCount);
    j.BeginArray("largest_gaps");
    for (const CheckGap& g : r.gaps) {
        j.BeginObject().Int("line", g.line).Double("time_s", g.timeS).Double("ms", g.ms).EndObject();
    }
    j.EndArray();
    j.BeginObject("frames");
    j.Int("count", r.frames);
    j.Int("outside_log", r.framesOutside);
    j.Int("in_gaps", r.framesInGaps);
    if (r.frames > 0) {
        j.Int("first_ns", r.firstFrameNs);
        j.Int("last_ns", r.lastFrameNs);
    }
    j.EndObject();
    j.BeginObject("axes");
    for (int a = 0; a < 3; ++a) {
        j.BeginObject(AxisName(a));
        j.Double("rms_rad_s", r.axisRms[a]);
        j.Double("share", r.axisShare[a]);
        j.Double("peak_rad_s", r.axisPeak[a]);
        j.EndObject();
    }
    j.EndObject();
    j.BeginArray("findings");
    for (const CheckFinding& f : r.findings) {
        j.BeginObject();
        j.String("severity", f.severity);
        j.String("kind", f.kind);
        // Lines are 1-based, so 0 marks a finding without a particular line.
        if (f.line > 0) {
            j.Int("line", f.line);
        }
        if (f.lastLine > 0) {
            j.Int("last_line", f.lastLine);
        }
        j.Double("time_s", f.timeS);
        j.Int("count", f.count);
        j.String("text", f.text);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Text() + "\n";
}

int RunCheckJob(const CheckJob& job, FILE* out, FILE* err)
{
    std::string error;
    std::vector<int64_t> frames;
    // Without a frame times file the list stays empty, so the coverage findings are skipped and
    // the axes are judged over the whole log.
    if (!job.frameTimesPath.empty()) {
        FrameTimes times;
        if (!times.Load(job.frameTimesPath, &error)) {
            std::fprintf(err, "quorvel gyro check: %s\n", error.c_str());
            return 1;
        }
        frames = times.AllTimes();
    }
    CheckReport report;
    if (!CheckGyroLog(job.gyroPath, frames, job.clockOffsetMs, &report, &error)) {
        std::fprintf(err, "quorvel gyro check: %s\n", error.c_str());
        return 1;
    }
    // Printed before the file is written, so the user sees the result even if writing fails.
    std::fputs(CheckReportText(report, job.gyroPath).c_str(), out);
    if (!job.out.empty()) {
        const std::string p = job.out + "/check.json";
        FILE* f = std::fopen(p.c_str(), "wb");
        const std::string text = CheckReportJson(report, job.gyroPath);
        const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // Closed even after a short write, so the handle is released. The result matters because
        // buffered data may only reach the disk at this point, and a full disk can show up here
        // first.
        const bool closed = f != nullptr && std::fclose(f) == 0;
        if (!ok || !closed) {
            std::fprintf(err, "quorvel gyro check: %s: cannot write\n", p.c_str());
            // A failed write has its own code, returned whether or not the log is usable.
            return 4;
        }
        std::fprintf(out, "wrote %s\n", p.c_str());
    }
    return report.usable ? 0 : 1;
}

}  // namespace quorvel_tool
