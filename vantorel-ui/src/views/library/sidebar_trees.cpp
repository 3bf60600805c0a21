/*
 * Draws the sidebar's date and folder trees and its albums header, and carries out what the user
 * clicked there. The drawing functions take the App as const and note clicks in a SidebarIntent;
 * run_sidebar_intent applies it afterwards, so the trees don't change while they are walked. Both
 * trees share one template, tree_rows, with a TreeKind supplying what differs. Which nodes are
 * open is kept in App::tree_open under prefixed keys. Rows out of view take their space without
 * being drawn, which keeps long trees cheap and the scroll height right.
 */
#include "vantorel/ui/views/library/sidebar_trees.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/album_ui.hpp"

namespace vantorel::ui::views {

namespace {

using icons::Icon;
using theme::Metrics;
using theme::TextStyle;
namespace source = catalog::source;

// sidebar_row's name starts 26 in and its count ends 8 before the right edge.
constexpr float kNameLeft = 26, kCountRight = 8, kNameGap = 8;

NodeState node_state(bool has_children, bool open) {
    if (!has_children) return NodeState::Leaf;
    return open ? NodeState::Open : NodeState::Closed;
}

// Only the path is compared, so the row is marked whatever the source's other member says.
bool is_folder(const catalog::GridSource& s, std::string_view path) {
    const auto* folder = std::get_if<source::Folder>(&s);
    return folder && folder->path == path;
}

bool is_date(const catalog::GridSource& s, std::string_view text) {
    const auto* date = std::get_if<source::Date>(&s);
    return date && date->text == text;
}

// What tells the two trees apart: the key prefix, the icon, and a node's key, label and source.
template <class Node>
struct TreeKind {
    std::string_view prefix;
    Icon icon;
    // Returning references spares a string copy per row; they stay valid only as long as the node
    // does.
    const std::string& (*key)(const Node&);
    const std::string& (*label)(const Node&);
    catalog::GridSource (*source)(const Node&);
    bool (*selects)(const catalog::GridSource&, const Node&);
};

// The lambdas capture nothing, so they convert to the plain function pointers of TreeKind. The
// explicit reference return types are needed for that: without them key and label would return
// copies and not match.
const TreeKind<catalog::DateNode> kDateTree{
    "d:",
    Icon::Calendar,
    [](const catalog::DateNode& n) -> const std::string& { return n.key; },
    [](const catalog::DateNode& n) -> const std::string& { return n.label; },
    [](const catalog::DateNode& n) -> catalog::GridSource { return source::Date{n.key}; },
    [](const catalog::GridSource& s, const catalog::DateNode& n) { return is_date(s, n.key); },
};
const TreeKind<catalog::FolderNode> kFolderTree{
    "f:",
    Icon::Folder,
    [](const catalog::FolderNode& n) -> const std::string& { return n.path; },
    [](const catalog::FolderNode& n) -> const std::string& { return n.name; },
    [](const catalog::FolderNode& n) -> catalog::GridSource { return source::Folder{n.path, true}; },
    [](const catalog::GridSource& s, const catalog::FolderNode& n) { return is_folder(s, n.path); },
};

template <class Node>
std::string node_key(const TreeKind<Node>& kind, const Node& node) {
    // Both trees keep their open nodes in one set, and the prefix stops a date key from meeting an
    // equal folder path.
    return fmt::format("{}{}", kind.prefix, kind.key(node));
}

template <class Node>
bool is_open(const App& app, const TreeKind<Node>& kind, const Node& node) {
    // A node without children counts as closed even if its key is still in the set.
    return !node.children.empty() && app.tree_open.contains(node_key(kind, node));
}

// The rows the nodes show: each node and the rows of each open one's children.
template <class Node>
std::size_t shown_rows(const App& app, std::span<const Node> nodes, const TreeKind<Node>& kind) {
    // Three nodes of which one is open with two closed children make 3 + 2 = 5 rows.
    std::size_t rows = nodes.size();
    for (const Node& node : nodes)
        if (is_open(app, kind, node)) rows += shown_rows(app, std::span<const Node>(node.children), kind);
    return rows;
}

// The height of `rows` standard rows taken at once, nothing drawn.
void take_rows(std::size_t rows) {
    // Without this, zero rows would give a negative height.
    if (rows == 0) return;
    const float pitch = Metrics::row_height + ImGui::GetStyle().ItemSpacing.y;
    // ItemSize adds one spacing after the item, so the last one is left out here. With rows of 24
    // and a spacing of 4, three rows give 3 * 28 - 4 = 80, and the added 4 makes 84, the same as
    // three single rows.
    ImGui::ItemSize(ImVec2(0, static_cast<float>(rows) * pitch - ImGui::GetStyle().ItemSpacing.y));
}

float cursor_y() { return ImGui::GetCurrentWindow()->DC.CursorPos.y; }

// The walk of one level. Once the rows pass below the visible part, the rest only count.
template <class Node>
void tree_rows(const App& app, std::span<const Node> nodes, int depth, const TreeKind<Node>& kind,
               const theme::Palette& palette, SidebarIntent& intent) {
    const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The return ends this level only. The parent's loop meets the same test at its next node
        // and counts its own remaining rows, so the total height comes out as if all had been
        // drawn.
        if (cursor_y() >= clip.Max.y) return take_rows(shown_rows(app, nodes.subspan(i), kind));
        const Node& node = nodes[i];
        const bool open = is_open(app, kind, node);
        // A row above the visible part is skipped here but not its children, as they may reach
        // into view.
        if (row_on_screen()) {
            const std::string& key = kind.key(node);
            const std::string& label = kind.label(node);
            theme::want_glyphs(label);
            // tree_row uses a fixed id for its triangle, so the key has to set the rows apart. It
            // is popped before the children are walked, so their ids don't nest in it.
            ImGui::PushID(key.data(), key.data() + key.size());
            const TreeClick click = tree_row(depth, node_state(!node.children.empty(), open), kind.icon, label,
                                             node.count, kind.selects(app.query.source, node), palette);
            ImGui::PopID();
            // A click on the triangle only opens or closes the node; a click on the rest of the
            // row only selects it.
            if (click.triangle) intent.toggle = node_key(kind, node);
            else if (click.row) intent.source = kind.source(node);
        }
        if (open) tree_rows(app, std::span<const Node>(node.children), depth + 1, kind, palette, intent);
    }
}

}  // namespace

// Call it after the sidebar is drawn: the calls made here change state that the drawing reads.
void run_sidebar_intent(App& app, const SidebarIntent& intent) {
    // erase returns how many keys it removed, so 0 means the node was closed and its key is
    // inserted.
    if (intent.toggle && !app.tree_open.erase(*intent.toggle)) app.tree_open.insert(*intent.toggle);
    if (intent.source) {
        if (intent.newest_first) {
            // The sort and source are set before the reload, which then loads the list once with
            // all of them. A source takes precedence over a view and switches to the library
            // itself.
            app.query.sort = catalog::GridSort::Taken;
            app.query.descending = true;
        }
        app.query.source = *intent.source;
        app.show_view(ViewMode::Library);
        app.reload_photos();
    } else if (intent.view) {
        app.show_view(*intent.view);
    }
    if (intent.new_album) app.open_new_album_dialog(intent.new_album->smart, intent.new_album->add_selection);
}

// These build the same keys as node_key from a bare date key or path, for use with App::tree_open.
std::string date_node_key(std::string_view key) { return fmt::format("{}{}", kDateTree.prefix, key); }
std::string folder_node_key(std::string_view path) { return fmt::format("{}{}", kFolderTree.prefix, path); }

std::string entry_name(std::string_view name, std::optional<std::int64_t> count, float width) {
    // A width of 200 leaves 200 - 26 - 8 = 166 for the name; a count 20 wide takes another 20 + 8,
    // leaving 138.
    float room = width - kNameLeft - kCountRight;
    if (count) room -= theme::measure(TextStyle::Small, fmt::format("{}", *count)).x + kNameGap;
    return gui::elide(TextStyle::Body, name, room);
}

// Not a plain query: when the row is out of view its space is taken here, and the caller must draw
// nothing for it. When true, nothing is taken, so asking again in tree_row after tree_rows does no
// harm.
bool row_on_screen() {
    const ImVec2 size(ImGui::GetContentRegionAvail().x, Metrics::row_height);
    if (ImGui::IsRectVisible(size)) return true;
    ImGui::ItemSize(size);
    return false;
}

bool sidebar_entry(Icon icon, std::string_view name, std::optional<std::int64_t> count, bool selected,
                   const theme::Palette& palette) {
    if (!row_on_screen()) return false;
    const std::string shown = entry_name(name, count, ImGui::GetContentRegionAvail().x);
    return widgets::sidebar_row(icon, shown, count, selected, palette);
}

// Reports clicks on the triangle and on the row apart. The caller must push an id of its own
// around the call, because the triangle's is the same in every row. A row out of view reports no
// click.
TreeClick tree_row(int depth, NodeState state, Icon icon, std::string_view label, std::int64_t count, bool selected,
                   const theme::Palette& palette) {
    TreeClick click;
    if (!row_on_screen()) return click;
    // No horizontal spacing, so that SameLine sets the row right against the triangle's zone. The
    // vertical spacing stays, as the row pitch in take_rows counts on it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    const float indent = theme::to_32nd(static_cast<float>(depth) * kTreeIndent);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + indent, start.y));
    const ImVec2 zone(kTriangleZone, Metrics::row_height);
    if (state == NodeState::Leaf) {
        // A leaf takes the same zone, so that its icon lines up with those of its siblings.
        ImGui::Dummy(zone);
    } else {
        const gui::Response r = gui::allocate_exact("##triangle", zone);
        click.triangle = r.clicked;
        const ImVec2 centre(r.min.x + zone.x / 2 + 2, r.min.y + zone.y / 2);
        const float half = kTriangleSide / 2;
        icons::paint_icon(ImGui::GetWindowDrawList(), ImVec2(centre.x - half, centre.y - half),
                          ImVec2(centre.x + half, centre.y + half),
                          state == NodeState::Open ? Icon::ChevronDown : Icon::ChevronRight, palette.text_muted);
    }
    ImGui::SameLine();
    // The width is asked for after the indent and the triangle's zone, so deeper names are
    // shortened earlier.
    click.row = widgets::sidebar_row(icon, entry_name(label, count, ImGui::GetContentRegionAvail().x), count, selected,
                                     palette);
    ImGui::PopStyleVar();
    return click;
}

// Adds up the top level of the date tree and the undated photos; counts of deeper nodes are not
// added.
std::int64_t date_total(const App& app) {
    std::int64_t total = app.undated_count;
    for (const catalog::DateNode& year : app.date_tree) total += year.count;
    return total;
}

void by_date_section(const App& app, const theme::Palette& palette, SidebarIntent& intent) {
    const bool open = app.tree_open.contains(std::string(kDatesKey));
    const std::int64_t total = date_total(app);
    ImGui::PushID(kDatesKey.data(), kDatesKey.data() + kDatesKey.size());
    const TreeClick click = tree_row(0, open ? NodeState::Open : NodeState::Closed, Icon::Calendar, "By date", total,
                                     false, palette);
    ImGui::PopID();
    // A click on the row opens a closed section but never closes an open one; the triangle does
    // both.
    if (click.triangle || (click.row && !open)) intent.toggle = std::string(kDatesKey);
    if (click.row) {
        // The row also shows all photos, and newest_first makes run_sidebar_intent sort them by
        // date taken, descending.
        intent.source = source::All{};
        intent.newest_first = true;
    }
    // This is the state from before the click, so a toggle shows its effect once the intent has
    // been run.
    if (!open) return;
    date_tree_rows(app, app.date_tree, 1, palette, intent);
    // The order matters: with no undated photos the row takes no space, while one out of view has
    // its space taken by row_on_screen before the return.
    if (app.undated_count < 1 || !row_on_screen()) return;
    ImGui::PushID("undated");
    if (tree_row(1, NodeState::Leaf, Icon::Calendar, "Undated", app.undated_count, is_date(app.query.source, ""),
                 palette)
            .row)
        intent.source = source::Date{};
    ImGui::PopID();
}

void date_tree_rows(const App& app, std::span<const catalog::DateNode> nodes, int depth, const theme::Palette& palette,
                    SidebarIntent& intent) {
    tree_rows(app, nodes, depth, kDateTree, palette, intent);
}

void folder_tree_rows(const App& app, std::span<const catalog::FolderNode> nodes, int depth,
                      const theme::Palette& palette, SidebarIntent& intent) {
    tree_rows(app, nodes, depth, kFolderTree, palette, intent);
}

// Draws the heading and the buttons by absolute position over one row; a request from the buttons
// goes into the intent.
void albums_header(const App& app, const theme::Palette& palette, SidebarIntent& intent) {
    constexpr std::string_view kLabel = "ALBUMS";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, Metrics::row_height);
    const ImVec2 text = theme::measure(TextStyle::Overline, kLabel);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + theme::to_32nd((size.y - text.y) / 2)),
                     TextStyle::Overline, kLabel, palette.text_muted);
    // The new-album buttons at the row's right end, vertically centred.
    const float button = widgets::icon_button_size(album_ui::kNewAlbumIcon).y;
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + theme::to_32nd((size.y - button) / 2)));
    gui::RightToLeft row;
    if (auto ask = album_ui::new_album_buttons(row, app, palette)) intent.new_album = *ask;
    // Back to the start to take the whole row as one item, so that what follows goes below it
    // wherever the buttons left the cursor.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(size);
}

}  // namespace vantorel::ui::views
