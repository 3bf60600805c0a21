#pragma once

// What the user asked for with the edit view's tabs, toolbar, view controls and histogram, and
// the App carrying it out.

#include <cstdint>

#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

struct EditIntent {
    enum class Kind : std::uint8_t {
        None,
        LeftTab,         // `value`: 0 Layers, 1 History, 2 Presets
        RightTab,        // `value`: 0 Tools, 1 Coach (its steps rebuilt at once)
        Compare,         // `value`: the CompareMode
        ToggleBefore,
        ToggleCrop,      // on: started; off: ended keeping the geometry
        ToggleBrush,     // also leaves the brush's parameter target and the crop tool
        ToggleMaskOverlay,
        ToggleClipping,  // the clipping button and a click on the histogram
        Undo,
        Redo,
        CopyEdits,       // of the open photo
        PasteEdits,      // into the selected photos
        FullResolution,  // "100 %"
        Fit,
    };
    Kind kind = Kind::None;
    std::uint8_t value = 0;

    bool operator==(const EditIntent&) const = default;
};

// Carries out the intent; None does nothing.
void run_edit_intent(App& app, const EditIntent& intent);

}  // namespace vantorel::ui
