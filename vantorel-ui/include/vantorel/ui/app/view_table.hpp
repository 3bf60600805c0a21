#pragma once

// The one table of views: each view's mode, its tab in the top bar, what draws it and when it has
// what a screenshot should show. A new view adds its row here and its folder under views/.

#include <span>
#include <string_view>

#include "vantorel/ui/app/launch.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;
namespace gui {
class Gui;
}

struct ViewRow {
    ViewMode mode = ViewMode::Welcome;
    std::string_view tab;  // the top bar's tab; empty: none
    // Lays out the view's panels below the top bar.
    void (*draw)(gui::Gui& gui, App& app, const theme::Palette& palette) = nullptr;
    // The view has what a screenshot should show.
    bool (*ready)(const App& app) = nullptr;
};

// Every view; the tabs stand in the top bar in the table's order.
std::span<const ViewRow> view_table();
// The row of a mode; the welcome screen's for a value outside the table.
const ViewRow& view_row(ViewMode mode);

}  // namespace vantorel::ui
