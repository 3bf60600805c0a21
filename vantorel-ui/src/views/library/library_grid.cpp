/*
 * Draws the library's photos as a scrolling grid of cells and turns clicks on them into app
 * actions. show_grid works out the geometry, gathers what the cells read into a GridState, and
 * draws only the rows in view. The cells change nothing in the app: they note clicks, used
 * textures and missing thumbnails in a GridOutcome. apply_outcome acts on those notes once drawing
 * is over, so the photo list does not change halfway through a frame.
 */
#include "vantorel/ui/views/library/library_grid.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/codecs/video/video.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/menus/photo_menus.hpp"

namespace vantorel::ui::views {

namespace {

using gui::Rgba;
using icons::Icon;
using theme::TextStyle;

constexpr float kGap = 10;         // between cells, both ways
constexpr float kFooter = 26;      // the name and star line below the well
// The limits apply to the wished width. The final cell can be wider, since grid_geometry stretches
// cells to fill the row.
constexpr float kMinCell = 80, kMaxCell = 320, kDefaultCell = 215;
constexpr Rgba kBadgeFill{13, 13, 13, 205};
constexpr Rgba kBadgeText{238, 238, 238, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kMarkDisc{12, 12, 12, 190};

// A rectangle's border of `width` lying inside it (the toolkit strokes centred on the path).
void border_inside(ImDrawList* painter, ImVec2 min, ImVec2 max, Rgba colour, float radius, float width) {
    // AddRect already moves its path in by half a pixel, so a border 1 wide needs no more and one
    // 2 wide needs another 0.5.
    const float in = (width - 1) / 2;
    painter->AddRect(ImVec2(min.x + in, min.y + in), ImVec2(max.x - in, max.y - in), gui::to_toolkit(colour), radius,
                     ImDrawFlags_None, width);
}

void text_centred(ImDrawList* painter, ImVec2 min, ImVec2 max, TextStyle style, std::string_view text, Rgba colour) {
    const ImVec2 size = theme::measure(style, text);
    theme::draw_text(painter, ImVec2((min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2), style, text, colour);
}

// Stored extensions are ASCII, so ASCII upper-casing is the full upper-casing.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string second_badge_text(const catalog::PhotoRecord& photo, const GridState& state) {
    if (photo.copy_of) return photo.copy_name;
    if (photo.stack && !state.stacks_expanded) {
        const auto it = state.stack_sizes.find(*photo.stack);
        return fmt::format("\u00D7{}", it == state.stack_sizes.end() ? std::int64_t{1} : it->second);
    }
    return {};
}

// The star line of a cell: a click right of x1 - 68 and below y1 - 22.
bool on_star_row(ImVec2 p, ImVec2 cell_max) { return p.x > cell_max.x - 68 && p.y > cell_max.y - 22; }

// Tries the cases in order: a texture is drawn, a failed thumbnail or an undecodable video gets a
// text, and only what is left is requested. The failure check must come before the request, or a
// photo that cannot be rendered would be asked for in every frame.
void draw_thumbnail(ImDrawList* painter, ImVec2 well_min, ImVec2 well_max, const catalog::PhotoRecord& photo,
                    const GridState& state, const theme::Palette& p, GridOutcome& outcome) {
    if (const auto it = state.thumbs.textures.find(photo.id); it != state.thumbs.textures.end()) {
        const auto size = state.textures.texture_size(it->second).value_or(gui::TextureRegistry::Size{1, 1});
        // At least 1, so the divisions below are never by zero.
        const float tw = static_cast<float>(std::max<std::uint32_t>(size.width, 1));
        const float th = static_cast<float>(std::max<std::uint32_t>(size.height, 1));
        const float ww = well_max.x - well_min.x, wh = well_max.y - well_min.y;
        // The smaller ratio keeps the whole image inside the well: 300 by 200 in a well of 200 by
        // 130 gives 0.65, so it is drawn 195 by 130 and centred. Small images are scaled up the
        // same way.
        const float scale = std::min(ww / tw, wh / th);
        const ImVec2 half(tw * scale / 2, th * scale / 2);
        const ImVec2 c((well_min.x + well_max.x) / 2, (well_min.y + well_max.y) / 2);
        painter->AddImage(it->second, ImVec2(c.x - half.x, c.y - half.y), ImVec2(c.x + half.x, c.y + half.y));
        outcome.touched.push_back(photo.id);
        return;
    }
    // A thumbnail that could not be made says so instead of looking as if it were still coming.
    if (state.thumbs.has_failed(photo.id)) {
        text_centred(painter, well_min, well_max, TextStyle::Small, "No preview", p.text_muted);
        return;
    }
    if (photo.kind == catalog::PhotoKind::Video && !state.video_decodable) {
        text_centred(painter, well_min, well_max, TextStyle::Small, "Video needs ffmpeg", p.text_muted);
        return;
    }
    // Repeated in each frame the cell is drawn, until a texture or a failure turns up.
    outcome.requests.emplace_back(photo.id, photo.path);
}

// `w` and `h` are the cell's size and `t` is the thumbnail height within it. Input is read first,
// because the border depends on whether the cell is hovered.
void draw_cell(const catalog::PhotoRecord& photo, float w, float h, float t, const GridState& state,
               const theme::Palette& p, GridOutcome& outcome) {
    const bool highlighted = state.open_photo == photo.id || state.selection.contains(photo.id);
    const gui::Response r = gui::allocate_exact("cell", ImVec2(w, h));
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // Each click of a double click on the stars is a star click: the stars take both.
    if (r.double_clicked && !on_star_row(pointer, r.max)) outcome.double_clicked = photo.id;
    else if (r.clicked) outcome.clicked = photo.id;
    context_menu(r, photo.id, state.has_copied_edits, state.selection.size(), state.editors, outcome.menu_action);
    // A star click also fills outcome.clicked above; apply_outcome looks at the rating first, so
    // the plain click is then ignored.
    if (r.clicked && on_star_row(pointer, r.max))
        outcome.rating_click = {photo.id, star_click_rating(pointer.x, r.max.x, photo.rating)};

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 x0y0 = r.min, x1y1(r.min.x + w, r.min.y + h);
    painter->AddRectFilled(x0y0, x1y1, gui::to_toolkit(p.panel), 4);
    const Rgba border = highlighted ? p.accent : r.hovered ? p.border_strong : p.line;
    border_inside(painter, x0y0, x1y1, border, 4, highlighted ? 2.0f : 1.0f);

    // The well is set in by 6 at the top and sides and ends `t` below the cell's top, which leaves
    // the footer free for the name and stars.
    const ImVec2 well_min(x0y0.x + 6, x0y0.y + 6), well_max(x1y1.x - 6, x0y0.y + t);
    painter->AddRectFilled(well_min, well_max, gui::to_toolkit(p.canvas), 2);
    draw_thumbnail(painter, well_min, well_max, photo, state, p, outcome);

    const ImVec2 badge_min(well_min.x + 5, well_min.y + 5), badge_max(badge_min.x + 32, badge_min.y + 16);
    painter->AddRectFilled(badge_min, badge_max, gui::to_toolkit(kBadgeFill), 3);
    text_centred(painter, badge_min, badge_max, TextStyle::Badge, upper_ascii(photo.ext), kBadgeText);
    if (const std::string second = second_badge_text(photo, state); !second.empty()) {
        theme::want_glyphs(second);
        const ImVec2 min(badge_max.x + 4, badge_min.y), max(min.x + 44, badge_max.y);
        painter->AddRectFilled(min, max, gui::to_toolkit(p.accent), 3);
        text_centred(painter, min, max, TextStyle::Badge, second, kWhite);
    }
    draw_label_dot(painter, well_min, well_max, photo, p);

    const std::string name = cell_name(photo.name, w);
    theme::want_glyphs(name);
    const float name_h = theme::measure(TextStyle::Small, name).y;
    theme::draw_text(painter, ImVec2(x0y0.x + 8, x1y1.y - 12 - name_h / 2), TextStyle::Small, name, p.text_dim);
    widgets::paint_rating_stars(painter, x1y1.x - 8, x1y1.y - 12, photo.rating, 9.5f, p.text, p.text_faint);
}

bool video_decodable() { return codecs::video::ffmpeg_path().has_value(); }

// At most one of rating, double click and click takes effect, in that order. A menu action is
// separate and runs last, after any change to the selection.
void apply_outcome(App& app, GridOutcome& outcome, const gui::Modifiers& modifiers) {
    for (const std::int64_t id : outcome.touched) app.thumb_cache.touch(id);
    // Moves the path out, so an outcome can be applied only once.
    for (auto& [id, path] : outcome.requests) app.request_thumbnail(id, std::move(path));
    if (outcome.rating_click) {
        // set_rating_selected is given no photo, so the clicked one has to become the selection
        // first.
        app.select_only_and_open(outcome.rating_click->first);
        app.set_rating_selected(outcome.rating_click->second);
    } else if (outcome.double_clicked) {
        app.select_only_and_open(*outcome.double_clicked);
        app.view = ViewMode::Edit;
        app.load_current_photo();
    } else if (outcome.clicked) {
        app.click_photo(*outcome.clicked, modifiers);
    }
    if (outcome.menu_action) app.run_photo_action(std::move(*outcome.menu_action));
}

}  // namespace

// Returns null for a label that is not in the table, which draw_label_dot takes as no dot.
const LabelColor* label_color(std::string_view label) {
    for (const LabelColor& row : LABEL_COLORS)
        if (row.key == label) return &row;
    return nullptr;
}

// Fits as many wished cells as the width allows, then widens them to fill it. A width of 1000 and
// a wish of 215 give floor(1010 / 225) = 4 columns, each (1000 - 30) / 4 = 242.5 wide; ten photos
// then take 3 rows.
GridGeometry grid_geometry(float width, float wished_cell, std::size_t photos) {
    GridGeometry g;
    // std::clamp would let a NaN through, so a wish that is not finite falls back to the default.
    const float s = std::clamp(std::isfinite(wished_cell) ? wished_cell : kDefaultCell, kMinCell, kMaxCell);
    // n cells have only n - 1 gaps, so one gap is added to the width before dividing.
    const float columns = std::floor((width + kGap) / (s + kGap));
    // Too narrow or negative widths still give one column, which also keeps the divisions by
    // g.columns valid.
    g.columns = columns >= 1 ? static_cast<std::size_t>(columns) : 1;
    g.cell_width = std::max((width - static_cast<float>(g.columns - 1) * kGap) / static_cast<float>(g.columns), 1.0f);
    g.thumb_height = 0.66f * g.cell_width;
    g.cell_height = g.thumb_height + kFooter;
    g.rows = (photos + g.columns - 1) / g.columns;
    return g;
}

// Returns the rows to draw as first and one past the last, with one spare row below the view. A
// pitch of 100 and a view from 250 to 650 give 2 and 8 when there are enough rows.
std::pair<std::size_t, std::size_t> visible_rows(float top, float bottom, float pitch, std::size_t rows) {
    // Written as a negation so that a NaN pitch is caught too.
    if (rows == 0 || !(pitch > 0)) return {0, 0};
    const auto row_at = [&](float y) { return static_cast<std::size_t>(std::max(y / pitch, 0.0f)); };
    std::size_t first = row_at(std::floor(std::max(top, 0.0f) / pitch) * pitch);
    std::size_t end = static_cast<std::size_t>(std::max(std::ceil(bottom / pitch), 0.0f)) + 1;
    if (end > rows) {
        // Past the end of the list, the range moves up by the excess instead of shrinking. With
        // only 7 rows, 2 to 8 becomes 1 to 7.
        const std::size_t over = end - rows;
        end = rows;
        first = first > over ? first - over : 0;
    }
    return {std::min(first, end), end};
}

// Shortens a name to the characters that fit, counting 6 per character after setting 70 aside,
// with a minimum of 4. At a cell width of 94 the limit is 4, so IMG_1234 becomes IMG and an
// ellipsis.
std::string cell_name(std::string_view name, float cell_width) {
    const float fit = std::floor((cell_width - 70) / 6);
    const std::size_t m = fit > 4 ? static_cast<std::size_t>(fit) : 4;
    // Unicode scalar values: a character starts at every byte that is not a continuation byte.
    std::size_t chars = 0, cut = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        // Remembers the byte where the last allowed character starts; the ellipsis takes its
        // place. Cutting at a start byte never splits a UTF-8 sequence.
        if (chars == m - 1) cut = i;
        ++chars;
    }
    if (chars <= m) return std::string(name);
    return std::string(name.substr(0, cut)) + "\u2026";
}

// Stars start 66 left of `right` and are 11.5 apart: a click 40 left of it gives ceil(26 / 11.5) =
// 3. The click area begins slightly before the first star, and that strip counts as one star; the
// far end is capped at five. Clicking the current rating returns 0, which clears it.
std::uint8_t star_click_rating(float x, float right, std::uint8_t current) {
    const float n = std::clamp(std::ceil((x - (right - 66)) / 11.5f), 0.0f, 255.0f);
    const std::uint8_t stars = n == 0 ? 1 : static_cast<std::uint8_t>(std::min(n, 5.0f));
    return stars == current ? 0 : stars;
}

// Lays the marks from the right edge leftwards: colour label, heart, then flag. `x` moves by 18
// only after a mark is drawn, so an absent one leaves no hole.
void draw_label_dot(ImDrawList* painter, ImVec2 well_min, ImVec2 well_max, const catalog::PhotoRecord& photo,
                    const theme::Palette& palette) {
    float x = well_max.x - 12;
    const float y = well_min.y + 13;
    if (const LabelColor* row = label_color(photo.label)) {
        painter->AddCircleFilled(ImVec2(x, y), 5, gui::to_toolkit(row->colour), 24);
        x -= 18;
    }
    const auto mark = [&](Icon icon, Rgba colour) {
        painter->AddCircleFilled(ImVec2(x, y), 8, gui::to_toolkit(kMarkDisc), 24);
        icons::paint_icon(painter, ImVec2(x - 5, y - 5), ImVec2(x + 5, y + 5), icon, colour);
    };
    if (photo.favorite) {
        mark(Icon::Heart, palette.red);
        x -= 18;
    }
    if (photo.flag == catalog::PickFlag::Pick) mark(Icon::Flag, palette.green);
    else if (photo.flag == catalog::PickFlag::Reject) mark(Icon::Cross, palette.red);
}

void draw_grid_row(std::size_t row, const GridGeometry& g, const GridState& state, const theme::Palette& palette,
                   GridOutcome& outcome) {
    for (std::size_t j = 0; j < g.columns; ++j) {
        const std::size_t index = row * g.columns + j;
        // The last row may be only partly filled.
        if (index >= state.photos.size()) break;
        // Positions are relative to the full list and not to the view; ImGui subtracts the scroll
        // offset itself.
        ImGui::SetCursorPos(ImVec2(static_cast<float>(j) * (g.cell_width + kGap), static_cast<float>(row) * g.pitch()));
        // Keyed by the list position, so a cell keeps its id while the list scrolls.
        ImGui::PushID(static_cast<int>(index));
        draw_cell(state.photos[index], g.cell_width, g.cell_height, g.thumb_height, state, palette, outcome);
        ImGui::PopID();
    }
}

namespace library_grid {

void show_grid(gui::Gui& gui, App& app, const theme::Palette& palette) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Scrollbar room is always set aside, so the columns do not jump when the bar appears or goes.
    const float bar = ImGui::GetStyle().ScrollbarSize;
    const GridGeometry g = grid_geometry(avail.x - bar, app.library.grid_cell_size, app.photos.size());
    // Being static, this looks for ffmpeg once, at the first call, and the answer holds until the
    // program ends.
    static const bool decodable = video_decodable();
    const GridState state{app.photos,
                          app.selection,
                          app.open_photo_id,
                          app.query.stacks_open,
                          app.library.stack_sizes,
                          app.clipboard.recipe.has_value(),
                          app.editor_state.editors,
                          app.thumb_cache,
                          gui.textures(),
                          decodable};
    GridOutcome outcome;
    // Without padding the cells' positions start at the child's very edge. The two style variables
    // and the colour pushed here must match the pops after EndChild.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, kGap));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("library-grid", avail, false, ImGuiWindowFlags_NoSavedSettings)) {
        // The last row has no gap below it. With no rows the result would be negative, hence the
        // lower limit of 0.
        const float content = std::max(static_cast<float>(g.rows) * g.pitch() - kGap, 0.0f);
        ImGui::SetCursorPos(ImVec2(0, 0));
        // Claims the height of all rows, so the scrollbar is right although only the visible rows
        // are drawn.
        ImGui::Dummy(ImVec2(1, content));
        const float top = ImGui::GetScrollY();
        const auto [first, end] = visible_rows(top, top + ImGui::GetWindowHeight(), g.pitch(), g.rows);
        for (std::size_t row = first; row < end; ++row) draw_grid_row(row, g, state, palette, outcome);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    // Must follow the drawing, because it can change the selection and the view that the cells
    // have just read.
    apply_outcome(app, outcome, gui.input().modifiers);
}

}  // namespace library_grid

}  // namespace vantorel::ui::views
