#pragma once

// Frames kept as PNG files for a person to look at: written into the folder $VANTOREL_UI_SHOTS
// names, when it is set.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "vantorel/testing/ui_harness.hpp"

namespace vantorel::testing {

inline void keep_shot(UiHarness& harness, std::string_view name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    (void)harness.write_png(std::filesystem::path(folder) / (std::string(name) + ".png"));
}

}  // namespace vantorel::testing
