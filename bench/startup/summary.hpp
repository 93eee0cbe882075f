// The start-up figures of several runs: one record line per run, and the medians, spread and shares.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The timed steps in the order the set-up takes them; TOTAL is the whole set-up's wall time. The last two
// split AUDIO_START, which is their sum, and are not counted again in the total.
enum Step : std::size_t {
    WINDOW,
    GPU,
    RENDERER,
    DECODE,
    AUDIO_START,
    TOTAL,
    ENGINE_CREATE,
    FIRST_CALLBACK,
    STEP_COUNT
};

inline constexpr std::array<std::string_view, STEP_COUNT> STEP_NAMES = {
    "event loop + window shown",   "GPU bring-up", "Renderer::create",         "MP3 decode (MUSIC)",
    "audio start (engine + play)", "total",        "  of which engine create", "  of which play to callback",
};

// Milliseconds per step of one run.
using StepTimes = std::array<double, STEP_COUNT>;

// One run as the line "run <ms per step, in step order>", so runs in separate processes can be gathered.
std::string record_line(const StepTimes& times);
// The times of a line written by record_line; nothing for any other line.
std::optional<StepTimes> parse_record(std::string_view line);

struct Spread {
    double median = 0.0;
    double min = 0.0;
    double q1 = 0.0; // quartiles by linear interpolation between the sorted values
    double q3 = 0.0;
    double max = 0.0;
};
// Needs at least one value.
Spread spread_of(std::vector<double> values);

// Prints a table of every step's spread with its median share of the total, taken run by run, and the
// decode's share of the whole set-up on its own line.
void print_summary(std::ostream& out, const std::vector<StepTimes>& runs, std::string_view how);
