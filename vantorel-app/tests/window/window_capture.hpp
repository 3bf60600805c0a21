#pragma once

// Reading the driven window until its picture shows what a step waits for.

#include <chrono>
#include <optional>
#include <thread>

#include "screenshot_probes.hpp"
#include "vantorel/testing/driven_window.hpp"

namespace vantorel::app_test {

inline Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

// The window's first full-size picture for which `ready` holds, within 30 s.
template <class Ready>
std::optional<Shot> capture_when(testing::DrivenWindow& window, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        if (picture && picture->width == kWidth && ready(shot_of(*picture))) return shot_of(*picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

}  // namespace vantorel::app_test
