#pragma once

// The welcome screen: one centred card saying what the program does with the user's files, with
// the ways to bring photos in and a link to the library.

#include <cstdint>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

// What a click on the card asks for; carried out once the whole card is drawn.
enum class WelcomeAction : std::uint8_t { None, OpenFolder, ImportCard, LightroomCatalog, GoToLibrary };

// min(available width - 32, 600).
float welcome_card_width(float available_width);
// The space above the card: max((available height - 430) x 0.42, 16), to 1/32 px.
float welcome_top_space(float available_height);

// The welcome panel's content; the action chosen in this frame.
WelcomeAction welcome_view(const theme::Palette& palette, const App& app);
// The card at the cursor's row, centred, `width` wide; the action chosen in this frame.
WelcomeAction welcome_card_frame(float width, const App& app, const theme::Palette& palette);
void welcome_header(const theme::Palette& palette);
// The two tiles side by side in `width`.
void welcome_import_tiles(float width, const theme::Palette& palette, WelcomeAction& action);
void welcome_drop_zone(float width, const theme::Palette& palette);
// True when "Go to Library" was clicked.
bool welcome_footer(float width, const theme::Palette& palette);
// "Go to Library" shows the library; "Open a folder" asks for folders ("Open folders") and adds them
// to the import window, "Import from a card" opens it empty, the Lightroom tile converts a catalog.
void run_welcome_action(App& app, WelcomeAction action);

}  // namespace vantorel::ui::views
