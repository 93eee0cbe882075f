// Medians, quartiles and shares of the start-up runs, and the record line they are gathered from.
#include "summary.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

// The first word of a record line. record_line writes it and parse_record demands it, so note
// lines starting with "# " yield no times.
constexpr std::string_view RECORD_TAG = "run";

// Interpolates at position q * (n - 1) of values already in ascending order. For 10, 20, 30, 40
// and q = 0.25 the position is 0.75, which gives 10 + 0.75 * 10 = 17.5. An empty vector would make
// size() - 1 wrap around.
double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    // With a single value, below is already the last index; the clamp keeps the read in bounds and
    // the weight is 0.
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = at - static_cast<double>(below);
    return sorted[below] + weight * (sorted[above] - sorted[below]);
}

std::vector<double> column(const std::vector<StepTimes>& runs, Step step) {
    std::vector<double> values;
    for (const StepTimes& run : runs) {
        values.push_back(run[step]);
    }
    return values;
}

// What the timed steps leave out: the surface choices' bookkeeping, the instance list, the releases.
std::vector<double> remainder(const std::vector<StepTimes>& runs) {
    std::vector<double> values;
    for (const StepTimes& run : runs) {
        // ENGINE_CREATE and FIRST_CALLBACK stay out because AUDIO_START already contains both.
        values.push_back(run[TOTAL] - run[WINDOW] - run[GPU] - run[RENDERER] - run[DECODE] -
                         run[AUDIO_START]);
    }
    return values;
}

// Each value's share of its own run's total, in per cent, so one slow run does not skew the ratio.
std::vector<double> shares(const std::vector<double>& values, const std::vector<StepTimes>& runs) {
    std::vector<double> result;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // values[i] must come from runs[i]: 150 ms of a 600 ms total gives 25. A total of zero
        // gives a share of 0 instead of a division by zero.
        result.push_back(runs[i][TOTAL] > 0.0 ? 100.0 * values[i] / runs[i][TOTAL] : 0.0);
    }
    return result;
}

std::string row(std::string_view name, const std::vector<double>& values,
                const std::vector<StepTimes>& runs) {
    const Spread ms = spread_of(values);
    // The printed share is the median of the per-run shares, so the share column need not add up
    // to 100.
    const Spread share = spread_of(shares(values, runs));
    char text[160];
    // The precision argument bounds the read, since a string_view need not end in a null. The
    // column widths must match the header in print_summary.
    std::snprintf(text, sizeof text, "  %-29.*s %9.2f %9.2f %9.2f %9.2f %9.2f %8.1f%%\n",
                  static_cast<int>(name.size()), name.data(), ms.median, ms.min, ms.q1, ms.q3, ms.max,
                  share.median);
    return text;
}

} // namespace

std::string record_line(const StepTimes& times) {
    std::ostringstream line;
    line << RECORD_TAG;
    // The stream's default precision keeps six significant digits, so 1234.5678 is written as
    // 1234.57 and gathered runs carry that rounding.
    for (const double ms : times) {
        line << ' ' << ms;
    }
    return line.str();
}

std::optional<StepTimes> parse_record(std::string_view line) {
    std::istringstream in{std::string(line)};
    std::string tag;
    if (!(in >> tag) || tag != RECORD_TAG) {
        return std::nullopt;
    }
    StepTimes times{};
    for (double& ms : times) {
        if (!(in >> ms)) {
            return std::nullopt;
        }
    }
    std::string rest;
    // A surplus field rejects the line, just as a missing one does, so a record with another
    // number of steps is not misread.
    if (in >> rest) {
        return std::nullopt;
    }
    return times;
}

// Sorts its own copy, so the caller's values keep their run order.
Spread spread_of(std::vector<double> values) {
    std::ranges::sort(values);
    return {.median = quantile(values, 0.5),
            .min = values.front(),
            .q1 = quantile(values, 0.25),
            .q3 = quantile(values, 0.75),
            .max = values.back()};
}

void print_summary(std::ostream& out, const std::vector<StepTimes>& runs, std::string_view how) {
    // spread_of cannot take an empty list, so this case ends before any row is built.
    if (runs.empty()) {
        out << "no runs\n";
        return;
    }
    out << "start-up over " << runs.size() << " runs (" << how << "), milliseconds\n";
    char header[160];
    std::snprintf(header, sizeof header, "  %-29s %9s %9s %9s %9s %9s %9s\n", "step", "median", "min", "q1",
                  "q3", "max", "share");
    out << header;
    // The audio's two parts right under it; the remainder just above the total it completes.
    for (const Step step : {WINDOW, GPU, RENDERER, DECODE, AUDIO_START, ENGINE_CREATE, FIRST_CALLBACK}) {
        out << row(STEP_NAMES[step], column(runs, step), runs);
    }
    out << row("(untimed remainder)", remainder(runs), runs);
    out << row(STEP_NAMES[TOTAL], column(runs, TOTAL), runs);

    const Spread decode = spread_of(shares(column(runs, DECODE), runs));
    char line[200];
    std::snprintf(
        line, sizeof line,
        "decode share of the whole set-up: median %.1f%% (min %.1f%%, q1 %.1f%%, q3 %.1f%%, max %.1f%%)\n",
        decode.median, decode.min, decode.q1, decode.q3, decode.max);
    out << line;
}
