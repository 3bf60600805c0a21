#pragma once

// The bars above the grid outside the Trash: the selection bar while photos are selected (the
// count, "Add to album", the album commands, stack, unstack, virtual copy, rename, trash and the
// stacks switch) and the album bar of an album with nothing selected. A click runs its command in
// the frame of the click.

#include <cstddef>
#include <string>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

namespace views {

inline constexpr const char* kAddToAlbumMenu = "add-to-album";

// "<count> selected".
std::string selection_count_text(std::size_t count);

// The selection bar's row; `count` is the length of App::selected_ids.
void selection_bar(App& app, std::size_t count, const theme::Palette& palette);
// The album buttons alone.
void album_bar(App& app, const theme::Palette& palette);
// The "Add to album" menu's entries: each plain album, a separator, "New album with selection…".
void add_to_album_menu(App& app);

}  // namespace views

}  // namespace vantorel::ui
