#pragma once

// Reading the real window back while it runs, and the photos its tests import.

#include <chrono>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"

namespace vantorel::app_test {

// Reads the window until `ready` holds for a picture of it, for up to `limit`.
inline std::optional<Shot> shot_when(testing::DrivenWindow& window, const std::function<bool(const Shot&)>& ready,
                                     std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (auto picture = window.capture(); picture && picture->width == kWidth) {
            Shot s{picture->width, picture->height, std::move(picture->pixels)};
            if (ready(s)) return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
}

// The window as it is now, into $VANTOREL_UI_SHOTS as `name`.png when set, for a person to look at.
inline void keep_window(testing::DrivenWindow& window, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    if (auto picture = window.capture()) {
        ExportOptions png;
        png.format = ExportFormat::Png;
        (void)codecs::export_::encode_file_rgba8(std::filesystem::path(folder) / (name + ".png"), picture->width,
                                                 picture->height, picture->pixels, png);
    }
}

// a.jpg, b.jpg and c.jpg of the quadrants picture in the folder; their full paths.
inline std::vector<std::filesystem::path> quadrant_photos(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        write_quadrants(dir / name);
        photos.push_back(std::filesystem::canonical(dir / name));
    }
    return photos;
}

}  // namespace vantorel::app_test
