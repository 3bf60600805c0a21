/*
 * Checks the one-line exposure text built from focal length, aperture, time and ISO, comparing
 * whole strings.
 */
#include <gtest/gtest.h>

#include "vantorel/contract/capture.hpp"

namespace {

using vantorel::CaptureFacts;

TEST(ExposureSummary, JoinsThePresentPartsWithMiddleDots) {
    struct Case {
        CaptureFacts facts;
        const char* text;
    };
    // Times below 0.5 become a fraction with a rounded divisor: 0.4 gives 2.5, printed as 1/3.
    // Zero and negative parts drop out like absent ones.
    const Case cases[] = {
        {{35.4, 2.8, 0.004, 100}, "35 mm \u00b7 f/2.8 \u00b7 1/250 s \u00b7 ISO 100"},
        {{{}, {}, 0.5, {}}, "0.5 s"},
        {{{}, {}, 0.4, {}}, "1/3 s"},
        {{{}, {}, 30, {}}, "30.0 s"},
        {{{}, {}, 0.3333, {}}, "1/3 s"},
        {{{}, {}, 1e-12, {}}, "1/2147483647 s"},
        {{{}, 11, {}, {}}, "f/11.0"},
        {{{}, 5.6, {}, {}}, "f/5.6"},
        {{0, 2.8, -1, 400}, "f/2.8 \u00b7 ISO 400"},
        {{24.5, {}, {}, 6400.4}, "25 mm \u00b7 ISO 6400"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vantorel::exposure_summary(c.facts), c.text) << c.text;
}

}  // namespace
