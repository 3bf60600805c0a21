#pragma once

// Reading the driven window back until what a test waits for shows.

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "screenshot_probes.hpp"
#include "vantorel/testing/driven_window.hpp"

namespace vantorel::app_test {

inline Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

// Reads the window until `ready` holds for a picture of it, for up to `limit`.
template <class Ready>
std::optional<codecs::Rgba8Image> capture_when(testing::DrivenWindow& window, Ready ready,
                                               std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        if (picture && ready(*picture)) return std::move(*picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

}  // namespace vantorel::app_test
