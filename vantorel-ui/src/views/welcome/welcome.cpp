/*
 * Draws the screen shown before any folder is open and reports what was clicked as a
 * WelcomeAction. welcome_view works out the card's width and position, then welcome_card_frame
 * stacks the header, the import tiles, the catalog card, the drop zone and the footer from top to
 * bottom. The sections share ImGui's cursor: one leaves it below itself and space_down adds the
 * gap before the next. Drawing takes App as const; changes to it happen in run_welcome_action,
 * which is given the returned action.
 */
#include "vantorel/ui/views/welcome/welcome.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using icons::Icon;
using theme::draw_text;
using theme::measure;
using theme::Metrics;
using theme::TextStyle;
using theme::to_32nd;

constexpr float kCardMargin = 24;
constexpr float kCardMaxWidth = 600;
constexpr float kDropZoneHeight = 54;

// Gaps are made by hand because the card sets the item spacing to zero. The x stays as it is, so
// the next section starts on the same left edge.
void space_down(float h) { ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + h)); }

// One edge of a dashed outline on the pixel row or column at `a`..`b`: dashes 4, gaps 3.
void dashes(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 colour) {
    // An exact comparison works because callers pass the same value for both ends of the fixed
    // axis. `b` must lie right of or below `a`: a negative length draws nothing.
    const bool horizontal = a.y == b.y;
    const float length = horizontal ? b.x - a.x : b.y - a.y;
    for (float s = 0; s < length; s += 7) {
        // The last dash is cut at the corner: a length of 10 gives 0 to 4 and 7 to 10.
        const float e = std::min(s + 4, length);
        if (horizontal) list->AddLine(ImVec2(a.x + s, a.y), ImVec2(a.x + e, a.y), colour, 1.0f);
        else list->AddLine(ImVec2(a.x, a.y + s), ImVec2(a.x, a.y + e), colour, 1.0f);
    }
}

}  // namespace

// Leaves 16 on either side until the maximum is reached: 500 available gives 468, 700 gives 600.
float welcome_card_width(float available_width) { return std::min(available_width - 32, kCardMaxWidth); }

// Puts 42% of the spare height above the card and never less than 16: a height of 930 gives 210,
// one of 430 gives 16.
float welcome_top_space(float available_height) { return to_32nd(std::max((available_height - 430) * 0.42f, 16.0f)); }

void welcome_header(const theme::Palette& p) {
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    widgets::brand_mark(Metrics::brand_large, p.accent, p.panel);
    ImGui::SetCursorScreenPos(ImVec2(start.x + Metrics::brand_large + 10, start.y));
    ImGui::BeginGroup();
    ImGui::PushFont(theme::font_at(TextStyle::Display));
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(p.text));
    ImGui::TextUnformatted("Open a folder to begin");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PushFont(theme::font_at(TextStyle::Message));
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(p.text_dim));
    // ImGui takes the wrap position relative to the window, while `right` is a screen coordinate.
    ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted("No account needed. Your original files stay as they are, and every edit can be undone later.");
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::EndGroup();
    // The group makes both texts one item, so its rectangle covers however many lines the message
    // wraps to. The mark can still be the taller of the two.
    const float bottom = std::max(ImGui::GetItemRectMax().y, start.y + Metrics::brand_large);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
}

// Writes `action` only on a click, so the caller's value survives a frame without one. A width of
// 552 gives two tiles of 271 with 10 between them.
void welcome_import_tiles(float width, const theme::Palette& p, WelcomeAction& action) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float tile = (width - 10) * 0.5f;
    if (widgets::welcome_card(tile, true, "Open a folder", "Photos stay where they are. Files already in the library are skipped.",
                              Icon::Folder, p))
        action = WelcomeAction::OpenFolder;
    ImGui::SetCursorScreenPos(ImVec2(start.x + tile + 10, start.y));
    if (widgets::welcome_card(tile, false, "Import from a card", "Copy photos from a camera card into folders by date.",
                              Icon::Import, p))
        action = WelcomeAction::ImportCard;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + Metrics::card_height));
}

void welcome_drop_zone(float width, const theme::Palette& p) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Reserves the zone's space in the layout; everything after it is painted straight into the
    // draw list and takes no part in the layout.
    ImGui::Dummy(ImVec2(width, kDropZoneHeight));
    const ImVec2 max(min.x + width, min.y + kDropZoneHeight);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImU32 line = gui::to_toolkit(p.border);
    // Strokes on the pixel centres of the zone's outer pixels.
    const float l = min.x + 0.5f, t = min.y + 0.5f, r = max.x - 0.5f, b = max.y - 0.5f;
    dashes(list, ImVec2(l, t), ImVec2(r, t), line);
    dashes(list, ImVec2(l, b), ImVec2(r, b), line);
    dashes(list, ImVec2(l, t), ImVec2(l, b), line);
    dashes(list, ImVec2(r, t), ImVec2(r, b), line);
    const float centre = (min.y + max.y) / 2;
    icons::paint_icon(list, ImVec2(min.x + 16, centre - 9), ImVec2(min.x + 34, centre + 9), Icon::Export, p.text_dim);
    const float text_x = min.x + 34 + 12;
    constexpr std::string_view kDrop = "Or drop folders and photos on this window";
    constexpr std::string_view kKinds = "RAW, DNG, JPEG, TIFF, HEIC, PNG, WebP, AVIF, JPEG XL, PSD";
    // The two lines sit around the middle: the first ends 2 above it, the second starts 2 below.
    draw_text(ImVec2(text_x, centre - 2 - measure(TextStyle::Body, kDrop).y), TextStyle::Body, kDrop, p.text);
    draw_text(ImVec2(text_x, centre + 2), TextStyle::Fine, kKinds, p.text_muted);
}

bool welcome_footer(float width, const theme::Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    constexpr std::string_view kLine = "Photos never leave this computer";
    constexpr std::string_view kLink = "Go to Library";
    ImDrawList* list = ImGui::GetWindowDrawList();
    icons::paint_icon(list, ImVec2(start.x, start.y + 2), ImVec2(start.x + 12, start.y + 14), Icon::Info, p.text_muted);
    const ImVec2 line = measure(TextStyle::Label, kLine);
    draw_text(ImVec2(start.x + 12 + 16, start.y), TextStyle::Label, kLine, p.text_muted);
    const ImVec2 link = measure(TextStyle::Label, kLink);
    // Right-aligns the link, which is why its text is measured before the clickable area is
    // allocated. That area is the size of the words alone.
    ImGui::SetCursorScreenPos(ImVec2(start.x + width - link.x, start.y));
    const gui::Response r = gui::allocate_exact("Go to Library", link);
    draw_text(r.min, TextStyle::Label, kLink, p.accent);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The 14 covers the icon, which reaches down to start.y + 14 even when the text is shorter.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max({line.y, link.y, 14.0f})));
    return r.clicked;
}

WelcomeAction welcome_card_frame(float width, const App&, const theme::Palette& p) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float inner = width - 2 * kCardMargin;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The body first on the upper channel; the frame, once its height is known, below it.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(min.x + kCardMargin, min.y + kCardMargin));
    // With no automatic spacing, the card's height is the sum of its sections and the space_down
    // calls.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginGroup();
    // An item without height that makes the group at least as wide as the inner width.
    ImGui::Dummy(ImVec2(inner, 0));
    WelcomeAction action = WelcomeAction::None;
    welcome_header(p);
    space_down(18);
    welcome_import_tiles(inner, p, action);
    space_down(10);
    if (widgets::welcome_card(inner, false, "Bring a Lightroom catalog", "Keep stars, flags, keywords, albums and basic edits.",
                              Icon::Photo, p))
        action = WelcomeAction::LightroomCatalog;
    space_down(10);
    welcome_drop_zone(inner, p);
    space_down(16);
    if (welcome_footer(inner, p)) action = WelcomeAction::GoToLibrary;
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y + kCardMargin);
    list->ChannelsSetCurrent(0);
    // Painted last but on channel 0, so after the merge it lies behind the body.
    widgets::frame(list, min, max, p.panel, p.line, Metrics::radius_panel);
    list->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    // Moving the cursor alone does not claim space in ImGui; this empty item makes the parent
    // window count the card's full extent.
    ImGui::Dummy(ImVec2(width, 0));
    return action;
}

void run_welcome_action(App& app, WelcomeAction action) {
    switch (action) {
        case WelcomeAction::GoToLibrary: app.view = ViewMode::Library; break;
        case WelcomeAction::OpenFolder: {
            const dialogs::Answer folders = dialogs::pick_folders("Open folders");
            // A failed dialog shows its error in the status line; an answer without folders
            // changes nothing.
            if (!folders) app.status_text = folders.error();
            else if (!folders->empty()) import_ui::import_add_sources(*folders);
            break;
        }
        case WelcomeAction::ImportCard: import_ui::import_add_sources({}); break;
        case WelcomeAction::LightroomCatalog: app.import_lightroom_catalog(); break;
        case WelcomeAction::None: break;
    }
}

WelcomeAction welcome_view(const theme::Palette& p, const App& app) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float width = welcome_card_width(avail.x);
    // Centres the card: 1280 available with a width of 600 gives 340. It cannot go negative.
    const float lead = to_32nd(std::max((avail.x - width) * 0.5f, 0.0f));
    ImGui::SetCursorScreenPos(ImVec2(start.x + lead, start.y + welcome_top_space(avail.y)));
    return welcome_card_frame(width, app, p);
}

}  // namespace vantorel::ui::views
