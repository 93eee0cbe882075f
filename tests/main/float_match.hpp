// Comparisons of 32-bit float results to within a few units in the last place.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/string_cast.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

namespace testfloat {

// Expected results are the formulas to 32-bit rounding; the order of operations may differ by a few ulps.
inline constexpr std::int64_t ULPS = 4;

// Distance in representable floats; +0 and -0 are the same point, NaN is infinitely far.
inline std::int64_t ulp_distance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) {
        return INT64_MAX;
    }
    auto ordered = [](float f) {
        const std::int32_t bits = std::bit_cast<std::int32_t>(f);
        return bits < 0 ? std::int64_t{INT32_MIN} - bits : std::int64_t{bits};
    };
    return std::llabs(ordered(a) - ordered(b));
}

template <int N>
::testing::AssertionResult near_ulps(const glm::vec<N, float>& actual, const glm::vec<N, float>& expected) {
    for (int i = 0; i < N; ++i) {
        if (ulp_distance(actual[i], expected[i]) > ULPS) {
            return ::testing::AssertionFailure() << glm::to_string(actual) << " differs from "
                                                 << glm::to_string(expected) << " in component " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// Columns as written in a table: column 0 first.
inline ::testing::AssertionResult near_ulps(const glm::mat4& actual, const glm::mat4& expected) {
    for (int c = 0; c < 4; ++c) {
        if (auto column = near_ulps(actual[c], expected[c]); !column) {
            return column << " of column " << c;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace testfloat
