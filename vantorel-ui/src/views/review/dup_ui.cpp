/*
 * Finds duplicate photos on a worker and shows them as boxes of cards, where a click decides which
 * photos stay and the rest can go to the library's trash. duplicates_view runs once a frame: it
 * takes in a finished scan, starts one when needed, draws from copies of the groups, and carries
 * out trash and compare requests last. The scan opens the catalog itself, fills in missing picture
 * hashes on several threads and sends back either groups with their records or an error text.
 * app.duplicates_state holds all this, with the ids to keep stored under a group's smallest id.
 */
#include "vantorel/ui/views/review/dup_ui.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::dup_ui {

namespace {

using icons::Icon;
using theme::Family;

// ---- Scan ----

void send_error(const Sender<DupScanResult>& tx, const catalog::CatalogError& error) {
    // The text travels as the unexpected side of the result, which take_result puts into st.error.
    tx.send(std::unexpected(error.text()));
}

// ---- Drawing ----

ImFont* face(Family family, float size) { return theme::font(ImGui::GetCurrentContext(), family, size); }

// A wrap of 0 measures the text without breaking lines.
ImVec2 text_size(Family family, float size, std::string_view text, float wrap = 0) {
    return face(family, size)->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void text_at(ImDrawList* painter, ImVec2 at, Family family, float size, std::string_view text, gui::Rgba colour,
             float wrap = 0) {
    // Rounded because centring gives fractions, and text that starts between pixels looks blurred.
    painter->AddText(face(family, size), size, ImVec2(std::round(at.x), std::round(at.y)), gui::to_toolkit(colour),
                     text.data(), text.data() + text.size(), wrap);
}

// One line of text starting at x, vertically centred on `mid`, cut to `width`.
void line_at(ImDrawList* painter, float x, float mid, float size, std::string_view text, gui::Rgba colour, float width) {
    const std::string shown = gui::elide(face(Family::Proportional, size), size, text, width);
    // Measured after the cut, so that the height belongs to the text really drawn.
    const ImVec2 ts = text_size(Family::Proportional, size, shown);
    text_at(painter, ImVec2(x, mid - ts.y / 2), Family::Proportional, size, shown, colour);
}

// A fill with a stroke of `width` px inside its edge: the stroke's colour filled, the fill inset by
// the width over it, so that on whole-pixel corners the stroke covers exactly its pixels.
void box(ImDrawList* painter, ImVec2 min, ImVec2 max, gui::Rgba fill, gui::Rgba stroke, float radius, float width) {
    painter->AddRectFilled(min, max, gui::to_toolkit(stroke), radius);
    // The inner corner shrinks with the inset so that the stroke keeps its width round the bend:
    // radius 6 and width 1 give 5 inside.
    painter->AddRectFilled(ImVec2(min.x + width, min.y + width), ImVec2(max.x - width, max.y - width),
                           gui::to_toolkit(fill), std::max(radius - width, 0.0f));
}

// A button of `size` at the right-to-left row's next place, centred in the row of height h from `top`.
template <class Draw>
auto placed(float& right, ImVec2 size, float top, float h, Draw draw) {
    // right is the free edge of the row and is moved for the next item. From 800, a button 100
    // wide with a spacing of 8 is drawn at 700 and leaves 692, so the first item placed ends up
    // furthest right.
    right -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(right, top + std::round((h - size.y) / 2)));
    right -= ImGui::GetStyle().ItemSpacing.x;
    return draw();
}

std::size_t current_count(const App& app) {
    // A negative count is raised to 0 first, as the unsigned cast would turn it into a huge
    // number.
    return static_cast<std::size_t>(std::max<std::int64_t>(app.sidebar_counts.all, 0));
}

float group_header_height() { return std::max(ImGui::GetFrameHeight(), widgets::theme_button_size("Compare").y); }

std::size_t cards_per_line(float inner) {
    // n cards need only n - 1 gaps, so one gap is added before dividing: with cards of 100 and
    // gaps of 10, a width of 320 gives 330 / 110 = 3. A narrower area still gets one card.
    return static_cast<std::size_t>(std::max(1.0f, std::floor((inner + kCardGap) / (kCardWidth + kCardGap))));
}

// Counts just the ids that have a record, because group_box skips the others. The box would be too
// tall if they were counted.
std::size_t card_count(const DuplicatesState& st, const catalog::DuplicateGroup& group) {
    return static_cast<std::size_t>(
        std::ranges::count_if(group.ids, [&](std::int64_t id) { return st.photos.contains(id); }));
}

float box_height(std::size_t cards, float inner) {
    const std::size_t per = cards_per_line(inner);
    // Rounds up: seven cards at three per line make three lines, with two gaps between them.
    const std::size_t lines = cards == 0 ? 0 : (cards + per - 1) / per;
    const float rows = lines == 0 ? 0 : static_cast<float>(lines) * kCardHeight + static_cast<float>(lines - 1) * kCardGap;
    // This sum has to match the layout in group_box, which uses the same margin, header height and
    // gap. A change in one place needs the same change in the other.
    return 2 * kBoxMargin + group_header_height() + kCardTextGap + rows;
}

// What was clicked during this frame. duplicates_view acts on it after drawing, since a trash
// request removes groups and a compare request leaves the view.
struct FrameRequests {
    std::optional<TrashRequest> trash;
    std::optional<CompareRequest> compare;
};

void header_row(App& app, const std::vector<catalog::DuplicateGroup>& shown, const std::vector<std::int64_t>& let_go,
                FrameRequests& requests, const theme::Palette& p) {
    DuplicatesState& st = app.duplicates_state;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    const ImVec2 ts = text_size(Family::SemiBold, 16, "Duplicates");
    text_at(painter, ImVec2(start.x, start.y + (h - ts.y) / 2), Family::SemiBold, 16, "Duplicates", p.text);
    // There is nothing to count until a scan has delivered its groups.
    if (st.groups) {
        const std::string counts = fmt::format("{} groups, {} to let go", shown.size(), let_go.size());
        const ImVec2 cs = text_size(Family::Proportional, 12, counts);
        text_at(painter, ImVec2(start.x + ts.x + 10, start.y + (h - cs.y) / 2), Family::Proportional, 12, counts,
                p.text_muted);
    }
    float right = start.x + ImGui::GetContentRegionAvail().x;
    constexpr std::string_view back = "Back to Grid";
    if (placed(right, widgets::pill_button_size(Icon::Back, back, false), start.y, h,
               [&] { return widgets::pill_button(Icon::Back, back, false, false, p).clicked; }))
        app.view = ViewMode::Library;
    if (!let_go.empty()) {
        const std::string move = fmt::format("Move {} to Trash", let_go.size());
        // Covers every group that passes the filter, also those beyond kMaxBoxes that group_list
        // does not draw.
        if (placed(right, widgets::icon_text_button_size(Icon::None, move), start.y, h,
                   [&] { return widgets::icon_text_button(Icon::None, move, p).clicked; })) {
            TrashRequest request{{}, let_go};
            // The keys go along with the ids, so that carry_out_trash can take these groups off
            // the list afterwards.
            for (const catalog::DuplicateGroup& g : shown) request.keys.push_back(group_key(g));
            requests.trash = std::move(request);
        }
    }
    constexpr std::string_view again = "Look again";
    // start_scan replaces the state while the frame is still being drawn. shown and let_go are
    // copies and so stay usable.
    if (placed(right, widgets::theme_button_size(again), start.y, h,
               [&] { return widgets::theme_button(again, false, p).clicked; }))
        start_scan(app);
    // Written back to front because placed works leftwards: on screen they read All, Same file,
    // Look alike.
    constexpr std::pair<std::string_view, Filter> filters[] = {
        {"Look alike", Filter::LookAlike}, {"Same file", Filter::SameFile}, {"All", Filter::All}};
    for (const auto& [label, value] : filters) {
        const bool selected = app.duplicates_state.filter == value;
        if (placed(right, widgets::theme_button_size(label), start.y, h,
                   [&] { return widgets::theme_button(label, selected, p).clicked; }))
            app.duplicates_state.filter = value;
    }
    // The buttons were set at absolute positions, so a dummy of the row's size reports the space
    // they used.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, h));
}

void group_box(gui::Gui& gui, App& app, const catalog::DuplicateGroup& group, ImVec2 min, float width, float height,
               FrameRequests& requests, const theme::Palette& p) {
    DuplicatesState& st = app.duplicates_state;
    const std::int64_t key = group_key(group);
    const auto found = st.keep.find(key);
    // A copy, because a click on a card changes the set in st.keep while the remaining cards are
    // still being drawn.
    const std::set<std::int64_t> kept = found == st.keep.end() ? std::set<std::int64_t>{} : found->second;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    box(painter, min, ImVec2(min.x + width, min.y + height), p.panel, p.border, 6, 1);
    // PushID takes an int, so the 64-bit key goes in as two halves. That makes two PopID calls
    // necessary at the end.
    ImGui::PushID(static_cast<int>(key));
    ImGui::PushID(static_cast<int>(key >> 32));

    const float left = min.x + kBoxMargin, top = min.y + kBoxMargin, inner = width - 2 * kBoxMargin;
    const float hh = group_header_height();
    const char* kind = group.kind == catalog::DuplicateKind::Exact ? "Same file" : "Look alike";
    const ImVec2 ks = text_size(Family::SemiBold, 12.5f, kind);
    text_at(painter, ImVec2(left, top + (hh - ks.y) / 2), Family::SemiBold, 12.5f, kind, p.text);
    const std::string counts = fmt::format("{} photos, keeping {}", group.ids.size(), kept.size());
    const ImVec2 cs = text_size(Family::Proportional, 11, counts);
    text_at(painter, ImVec2(left + ks.x + 8, top + (hh - cs.y) / 2), Family::Proportional, 11, counts, p.text_muted);

    float right = left + inner;
    // With every photo kept there is nothing to move, so the button is left out.
    if (group.ids.size() != kept.size()) {
        const std::string move =
            fmt::format("Move {} to Trash", static_cast<std::int64_t>(group.ids.size()) - static_cast<std::int64_t>(kept.size()));
        if (placed(right, widgets::theme_button_size(move), top, hh,
                   [&] { return widgets::theme_button(move, false, p).clicked; })) {
            // let_go_ids expects a list of group pointers, so the single group is wrapped in an
            // array of one.
            const catalog::DuplicateGroup* one[] = {&group};
            requests.trash = TrashRequest{{key}, let_go_ids(one, st.keep)};
        }
    }
    // Takes the group off the list without storing anything or moving a photo. The group drawn
    // here belongs to the frame's own copy, so it outlives the erase. The button comes first in
    // the condition because it must be drawn whatever st.groups holds.
    if (placed(right, widgets::theme_button_size("Keep all"), top, hh,
               [&] { return widgets::theme_button("Keep all", false, p).clicked; }) &&
        st.groups)
        std::erase_if(*st.groups, [&](const catalog::DuplicateGroup& g) { return group_key(g) == key; });
    if (placed(right, widgets::theme_button_size("Compare"), top, hh,
               [&] { return widgets::theme_button("Compare", false, p).clicked; }))
        requests.compare = compare_request(group);

    const std::size_t per = cards_per_line(inner);
    std::size_t at = 0;
    const float cards_top = top + hh + kCardTextGap;
    for (const std::int64_t id : group.ids) {
        const auto record = st.photos.find(id);
        if (record == st.photos.end()) continue;
        const float x = std::round(left + static_cast<float>(at % per) * (kCardWidth + kCardGap));
        const float y = std::round(cards_top + static_cast<float>(at / per) * (kCardHeight + kCardGap));
        ++at;
        // A card outside the view still took its place above, so the others do not shift. It asks
        // for no thumbnail and is not noted in st.shown.
        if (!ImGui::IsRectVisible(ImVec2(x, y), ImVec2(x + kCardWidth, y + kCardHeight))) continue;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        // The record is copied: a click may start nothing, but the map must not move under it.
        const catalog::PhotoRecord photo = record->second;
        photo_card(gui, app, photo, key, group.keeper, kept, p);
    }
    ImGui::PopID();
    ImGui::PopID();
}

void group_list(gui::Gui& gui, App& app, const std::vector<catalog::DuplicateGroup>& shown, FrameRequests& requests,
                const theme::Palette& p) {
    ImGui::BeginChild("duplicate-groups", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoBackground);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float inner = width - 2 * kBoxMargin;
    float y = origin.y;
    // A cap on the boxes laid out in one frame. A note below the last one tells that there are
    // more.
    const std::size_t drawn = std::min(shown.size(), kMaxBoxes);
    for (std::size_t i = 0; i < drawn; ++i) {
        const catalog::DuplicateGroup& group = shown[i];
        const float h = box_height(card_count(app.duplicates_state, group), inner);
        // A box out of sight is not drawn, but its height is still added below, so the scroll
        // range stays right.
        if (ImGui::IsRectVisible(ImVec2(origin.x, y), ImVec2(origin.x + width, y + h)))
            group_box(gui, app, group, ImVec2(origin.x, y), width, h, requests, p);
        y += h + kBoxGap;
    }
    if (shown.size() > kMaxBoxes) {
        text_at(ImGui::GetWindowDrawList(), ImVec2(origin.x, y), Family::Proportional, 12, kManyGroupsNote, p.text_muted);
        y += text_size(Family::Proportional, 12, kManyGroupsNote).y + kBoxGap;
    }
    // The scroll area's content reaches below the last box.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, y - kBoxGap));
    // Moving the cursor alone does not extend the content, an item has to be placed there.
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::EndChild();
}

void carry_out_trash(App& app, const TrashRequest& request) {
    auto changed = app.catalog.set_trashed(request.ids, true);
    // On failure the groups stay on the list, so the same move can be tried again.
    if (!changed) {
        app.status_text = "Trash failed: " + changed.error().text();
        return;
    }
    // Nothing was changed, so there is nothing to undo and no group is removed.
    if (changed->empty()) return;
    DuplicatesState& st = app.duplicates_state;
    if (st.groups)
        std::erase_if(*st.groups, [&](const catalog::DuplicateGroup& g) {
            return std::ranges::find(request.keys, group_key(g)) != request.keys.end();
        });
    // Read before the ids are moved into the undo entry below, which would leave the vector
    // without them.
    const std::size_t n = changed->size();
    app.push_library_undo(
        {LibraryUndo::Trash{true, std::move(*changed)}},
        fmt::format("{} photos moved to Trash in the library. The files are still on the disk. \u2318Z to undo", n));
    // The view's own move starts no scan.
    app.duplicates_state.library_count = current_count(app);
}

// Compare reads its photos from the selection when it is entered, so the selection has to be set
// along with the view.
void carry_out_compare(App& app, const CompareRequest& request) {
    app.selection = std::set<std::int64_t>(request.ids.begin(), request.ids.end());
    app.open_photo(request.open);
    app.view = ViewMode::Compare;
}

}  // namespace

// ---- Scan ----

std::vector<std::span<const WorkItem>> split_runs(std::span<const WorkItem> items) {
    std::vector<std::span<const WorkItem>> runs;
    if (items.empty()) return runs;
    // Rounds up, which keeps the number of runs within kMaxRuns. If that were 4, ten items would
    // go as 3, 3, 3 and 1, and five items as 2, 2 and 1. The spans point into the caller's items,
    // which must outlive them.
    const std::size_t length = (items.size() + kMaxRuns - 1) / kMaxRuns;
    for (std::size_t first = 0; first < items.size(); first += length)
        runs.push_back(items.subspan(first, std::min(length, items.size() - first)));
    return runs;
}

std::vector<HashResult> hash_chunk(std::span<const WorkItem> run, std::atomic<std::size_t>& done,
                                   const HashFile& hash) {
    std::vector<HashResult> out;
    out.reserve(run.size());
    for (const auto& [id, path] : run) {
        auto made = hash(path);
        // Three outcomes: a hash is kept, a file that could not be read gives no entry and is left
        // for another scan, and any other codec error gives an empty text that is stored like a
        // value.
        if (made) out.emplace_back(id, std::move(*made));
        else if (made.error().kind() != codecs::CodecError::Kind::Io) out.emplace_back(id, std::string());
        // Counted whatever the outcome, so that the progress shown can reach the total.
        done.fetch_add(1);
    }
    return out;
}

std::vector<HashResult> dup_scan_collect(std::vector<std::unique_ptr<HashRun>>& runs) {
    std::vector<HashResult> all;
    for (std::unique_ptr<HashRun>& run : runs) {
        // A result may be read only once its thread has finished. A run done on the calling thread
        // has no thread to join.
        if (run->thread.joinable()) run->thread.join();
        // Taken run by run, so the results keep the order of the items.
        all.insert(all.end(), std::make_move_iterator(run->result.begin()), std::make_move_iterator(run->result.end()));
    }
    return all;
}

std::vector<HashResult> hash_items(std::span<const WorkItem> items, std::atomic<std::size_t>& done,
                                   const HashFile& hash) {
    std::vector<std::unique_ptr<HashRun>> runs;
    for (const std::span<const WorkItem> part : split_runs(items)) {
        // Each run sits behind its own pointer because the vector may move its elements as it
        // grows, while a started thread still writes through this reference.
        HashRun& run = *runs.emplace_back(std::make_unique<HashRun>());
        // A run that throws contributes nothing: its photos stay without a value for the next scan.
        auto body = [&run, part, &done, &hash] {
            try {
                run.result = hash_chunk(part, done, hash);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it stops
                // here.
                run.result.clear();
            }
        };
        try {
            run.thread = std::thread(body);
        } catch (const std::system_error&) {
            // When the system gives no further thread, this part is hashed on the calling thread:
            // slower, but nothing is left out.
            body();
        }
    }
    // The threads refer to done, hash and the runs, so they have to be joined before this function
    // returns.
    return dup_scan_collect(runs);
}

// Runs on the worker and sends one message on each path: the first error ends the scan, otherwise
// the groups go out with the records of their photos.
void scan_worker(const Sender<DupScanResult>& tx, const std::filesystem::path& catalog_path, const Counter& done,
                 const Counter& total, const HashFile& hash) {
    // Opens the catalog by its path instead of sharing the app's object across threads.
    auto cat = catalog::Catalog::open(catalog_path);
    if (!cat) return send_error(tx, cat.error());
    auto items = cat->photos_without_dhash();
    if (!items) return send_error(tx, items.error());
    // Stored before hashing starts, as a total other than 0 is what makes the view show numbers.
    total->store(items->size());
    // A value that cannot be stored leaves its photo for the next scan.
    for (const auto& [id, text] : hash_items(*items, *done, hash)) (void)cat->set_dhash(id, text);
    // Comes after the new hashes are stored, because the search works on what the catalog holds.
    auto groups = catalog::dups::find_duplicates(*cat);
    if (!groups) return send_error(tx, groups.error());
    std::vector<std::int64_t> ids;
    for (const catalog::DuplicateGroup& g : *groups) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    std::vector<catalog::PhotoRecord> photos;
    // Without groups there are no records to ask for.
    if (!ids.empty()) {
        auto records = cat->photos_by_ids(ids);
        if (!records) return send_error(tx, records.error());
        photos = std::move(*records);
    }
    tx.send(DupScanFound{std::move(*groups), std::move(photos)});
}

// ---- State ----

DuplicatesState DuplicatesState::new_() {
    DuplicatesState st;
    // The counters are shared with the worker. After a new scan starts, an older worker goes on
    // counting in its own pair and does not disturb the new numbers.
    st.done = std::make_shared<std::atomic<std::size_t>>(0);
    st.total = std::make_shared<std::atomic<std::size_t>>(0);
    return st;
}

std::int64_t group_key(const catalog::DuplicateGroup& group) {
    // The smallest id does not depend on the order of the ids, so a group can be found again by
    // its key. An empty group gets 0.
    return group.ids.empty() ? 0 : *std::ranges::min_element(group.ids);
}

std::vector<const catalog::DuplicateGroup*> shown_groups(const std::vector<catalog::DuplicateGroup>& groups,
                                                         Filter filter) {
    std::vector<const catalog::DuplicateGroup*> out;
    for (const catalog::DuplicateGroup& g : groups) {
        const bool exact = g.kind == catalog::DuplicateKind::Exact;
        // The comparison covers both remaining filters: Same file wants exact groups, Look alike
        // wants the others. The pointers handed out are good only while the groups vector is
        // unchanged.
        if (filter == Filter::All || (filter == Filter::SameFile) == exact) out.push_back(&g);
    }
    return out;
}

void dup_group_ids_next(const catalog::DuplicateGroup& group, const std::map<std::int64_t, std::set<std::int64_t>>& keep,
                        std::vector<std::int64_t>& out) {
    const auto kept = keep.find(group_key(group));
    // Without a recorded choice nothing is let go. This is what stops a group from losing all its
    // photos at once.
    if (kept == keep.end() || kept->second.empty()) return;
    for (const std::int64_t id : group.ids)
        if (!kept->second.contains(id)) out.push_back(id);
}

std::vector<std::int64_t> let_go_ids(std::span<const catalog::DuplicateGroup* const> groups,
                                     const std::map<std::int64_t, std::set<std::int64_t>>& keep) {
    std::vector<std::int64_t> out;
    for (const catalog::DuplicateGroup* g : groups) dup_group_ids_next(*g, keep, out);
    return out;
}

CompareRequest compare_request(const catalog::DuplicateGroup& group) {
    CompareRequest request;
    request.open = group.keeper;
    // Takes the first four ids at most. For ids 1 to 6 with keeper 6 the list starts as 1, 2, 3, 4
    // and becomes 1, 2, 3, 6.
    const std::size_t n = std::min<std::size_t>(4, group.ids.size());
    request.ids.assign(group.ids.begin(), group.ids.begin() + static_cast<std::ptrdiff_t>(n));
    // The keeper is opened, and Compare opens its first photo when the open one is not compared.
    if (n == 4 && std::ranges::find(request.ids, group.keeper) == request.ids.end()) request.ids.back() = group.keeper;
    return request;
}

std::string folder_line(std::string_view folder) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    // Runs one step past the end, so that the last part is closed without a separator behind it.
    // Both kinds of slash split, so "a/b/c" gives "b / c", and a name without any is returned
    // unchanged.
    for (std::size_t i = 0; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
            parts.push_back(folder.substr(from, i - from));
            from = i + 1;
        }
    if (parts.size() < 2) return std::string(folder);
    return fmt::format("{} / {}", parts[parts.size() - 2], parts.back());
}

void start_scan(App& app) {
    DuplicatesState& st = app.duplicates_state;
    // The assignment below resets the whole state, and the chosen filter is the one thing that
    // should survive it.
    const Filter filter = st.filter;
    // This drops the old receiver too, so the answer of an earlier scan that is still running is
    // not taken for the new one's.
    st = DuplicatesState::new_();
    st.filter = filter;
    // Noted at the start, so that a library that changes during the scan is seen as different
    // afterwards and scanned again.
    st.library_count = current_count(app);
    auto [tx, rx] = app.make_channel<DupScanResult>();
    st.receiver = std::move(rx);
    try {
        // The worker gets its own copies of the path, the counters and the hash function, and does
        // not touch app from its thread.
        app.spawn_worker(
            [tx, path = app.catalog.path(), done = st.done, total = st.total, hash = app.duplicate_hash] {
                scan_worker(tx, path, done, total, hash);
            },
            [tx](const std::string& text) { tx.send(std::unexpected(text)); });
    } catch (const std::system_error&) {
        // No worker means no message, so the view must not go on waiting. The error also keeps
        // duplicates_view from starting a scan on each frame.
        st.receiver.reset();
        st.error = std::string(kCouldNotStart);
    }
}

void take_result(DuplicatesState& st, DupScanResult result) {
    if (!result) {
        st.error = std::move(result.error());
        return;
    }
    st.keep.clear();
    // Each group starts with its keeper as the one photo that stays.
    for (const catalog::DuplicateGroup& g : result->groups) st.keep[group_key(g)] = {g.keeper};
    st.photos.clear();
    for (catalog::PhotoRecord& r : result->photos) {
        // Read first, because the record is moved from in the next line.
        const std::int64_t id = r.id;
        st.photos.insert_or_assign(id, std::move(r));
    }
    // Moved last, since the loop over the groups above still needs them.
    st.groups = std::move(result->groups);
}

void toggle_keep(DuplicatesState& st, std::int64_t key, std::int64_t photo) {
    std::set<std::int64_t>& kept = st.keep[key];
    // Keeps at least one photo in the set. With 5 and 7 kept, a click on 5 leaves 7; with just 5
    // kept, the erase empties the set and 5 is put back.
    if (kept.erase(photo) == 0) kept.insert(photo);
    else if (kept.empty()) kept.insert(photo);
}

// ---- View ----

void message_card(const theme::Palette& p, std::string_view title, std::string_view body) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // Held at 1 or more, because a wrap of 0 or less would mean no wrapping at all.
    const float wrap = std::max(1.0f, w - 2 * kMessageMargin);
    const ImVec2 ts = text_size(Family::SemiBold, 14, title);
    const ImVec2 bs = text_size(Family::Proportional, 12, body, wrap);
    // Both margins, the icon of 32 with 8 below it, and the two texts. The body is measured with
    // the same wrap it is drawn with, or it could run out of the box.
    const float h = 2 * kMessageMargin + 32 + 8 + ts.y + bs.y;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    box(painter, start, ImVec2(start.x + w, start.y + h), p.panel, p.line, 6, 1);
    const float mid = start.x + w / 2;
    float y = start.y + kMessageMargin;
    icons::paint_icon(painter, ImVec2(mid - 16, y), ImVec2(mid + 16, y + 32), Icon::Copy, p.accent);
    y += 32 + 8;
    text_at(painter, ImVec2(mid - ts.x / 2, y), Family::SemiBold, 14, title, p.text);
    y += ts.y;
    text_at(painter, ImVec2(mid - bs.x / 2, y), Family::Proportional, 12, body, p.text_dim, wrap);
    ImGui::Dummy(ImVec2(w, h));
}

void photo_card(gui::Gui& gui, App& app, const catalog::PhotoRecord& photo, std::int64_t key, std::int64_t keeper,
                const std::set<std::int64_t>& kept, const theme::Palette& p) {
    const bool keep = kept.contains(photo.id);
    ImGui::PushID(static_cast<int>(photo.id));
    ImGui::PushID(static_cast<int>(photo.id >> 32));
    const gui::Response r = gui::allocate_exact("card", ImVec2(kCardWidth, kCardHeight));
    gui::hover_text(keep ? "Kept. Click to move it to Trash" : "Goes to Trash. Click to keep it");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float x = r.min.x, y = r.min.y;
    // Notes which cards were drawn in this frame, for duplicates_ready to check their thumbnails.
    app.duplicates_state.shown.push_back(photo.id);
    if (keep) box(painter, r.min, r.max, p.surface, p.accent, 5, 2);
    else box(painter, r.min, r.max, p.surface, p.line, 5, 1);

    ThumbCache& cache = app.thumb_cache;
    if (const auto thumb = cache.textures.find(photo.id); thumb != cache.textures.end()) {
        const auto size = gui.textures().texture_size(thumb->second);
        const float tw = size ? static_cast<float>(size->width) : 1.0f;
        const float th = size ? static_cast<float>(size->height) : 1.0f;
        // Fits the thumbnail into 172 by 112 without distorting it: 344 by 172 gets the smaller of
        // 0.5 and about 0.65 and is drawn 172 by 86. A small one is enlarged.
        const float scale = std::min(172 / std::max(tw, 1.0f), 112 / std::max(th, 1.0f));
        const float w = tw * scale, h = th * scale;
        const ImVec2 c(x + 90, y + 60);
        painter->AddImage(thumb->second, ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(c.x + w / 2, c.y + h / 2),
                          ImVec2(0, 0), ImVec2(1, 1), keep ? IM_COL32_WHITE : IM_COL32(150, 150, 150, 255));
        cache.touch(photo.id);
    } else {
        app.request_thumbnail(photo.id, photo.path);
    }

    const ImVec2 badge_min(x + 6, y + 6), badge_max(x + 6 + (keep ? 44 : 58), y + 6 + 18);
    painter->AddRectFilled(badge_min, badge_max, gui::to_toolkit(keep ? p.accent : gui::Rgba{13, 13, 13, 210}), 3);
    const std::string_view badge = keep ? "\u2714 Keep" : "To Trash";
    const ImVec2 bs = text_size(Family::Proportional, 10, badge);
    text_at(painter, ImVec2((badge_min.x + badge_max.x - bs.x) / 2, (badge_min.y + badge_max.y - bs.y) / 2),
            Family::Proportional, 10, badge, keep ? p.on_accent : gui::Rgba{255, 255, 255, 255});

    // Names and folders may need characters the font has not loaded, so they are asked for before
    // any text is cut to width.
    theme::want_glyphs(photo.name);
    theme::want_glyphs(photo.folder);
    const float width = kCardWidth - 12;
    std::string stars;
    // Capped at five stars, whatever number the record holds.
    for (std::uint8_t i = 0; i < std::min<std::uint8_t>(photo.rating, 5); ++i) stars += "\u2605";
    line_at(painter, x + 8, y + 132, 11, fmt::format("{}  {}", photo.name, stars), p.text, width);
    line_at(painter, x + 8, y + 150, 10,
            fmt::format("{}\u00d7{} \u00b7 {:.1f} MB{}{}", photo.width, photo.height,
                        static_cast<double>(photo.bytes) / 1'000'000, photo.edited ? ", edited" : "",
                        photo.id == keeper ? ", best" : ""),
            p.text_muted, width);
    line_at(painter, x + 8, y + 166, 10, folder_line(photo.folder), p.text_muted, width);

    // Takes effect on the next frame: this card, the counts and the header's list were made from
    // the choice before the click.
    if (r.clicked) toggle_keep(app.duplicates_state, key, photo.id);
    ImGui::PopID();
    ImGui::PopID();
}

void duplicates_view(gui::Gui& gui, App& app, const theme::Palette& p) {
    DuplicatesState& st = app.duplicates_state;
    if (st.receiver)
        if (std::optional<DupScanResult> message = st.receiver->try_recv()) {
            // A scan sends one message, so the receiver is done with after it. An empty receiver
            // also means that no scan is running.
            st.receiver.reset();
            take_result(st, std::move(*message));
        }
    const std::size_t count = current_count(app);
    // With groups on show, a changed library count calls for a new scan. Without them one starts
    // only if none is running and none has failed, so after an error it takes a click on Look
    // again.
    if (st.groups ? st.library_count != count : !st.receiver && !st.error) start_scan(app);
    // While a scan runs nothing else may cause a redraw, so one is asked for to keep the progress
    // numbers moving.
    if (app.duplicates_state.receiver) gui.repaint().after(kScanRepaint);

    // Copies, because clicks during drawing can erase a group or replace the state, which would
    // leave pointers into st.groups dangling.
    std::vector<catalog::DuplicateGroup> shown;
    std::vector<std::int64_t> let_go;
    if (const auto& groups = app.duplicates_state.groups) {
        const std::vector<const catalog::DuplicateGroup*> picked = shown_groups(*groups, app.duplicates_state.filter);
        let_go = let_go_ids(picked, app.duplicates_state.keep);
        shown.reserve(picked.size());
        for (const catalog::DuplicateGroup* g : picked) shown.push_back(*g);
    }

    // Emptied before drawing, so it lists the cards of the latest frame alone.
    app.duplicates_state.shown.clear();
    FrameRequests requests;
    gui::central_panel(gui, views::kCanvasCenterId, {p.canvas, std::nullopt, {kMargin, kMargin}}, [&] {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        header_row(app, shown, let_go, requests, p);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + ImGui::GetFrameHeight() + kBodyGap));
        // Looked at after the header, where a click may have started a new scan. The groups are
        // then gone, and the progress card appears although shown still holds the old ones.
        const DuplicatesState& now = app.duplicates_state;
        if (now.error) {
            message_card(p, "The search did not work", *now.error);
        } else if (!now.groups) {
            // Stays 0 until the worker has counted its photos, and also when none lacks a hash.
            // The text then names the file check instead of numbers.
            const std::size_t total = now.total->load();
            message_card(p, "Comparing photos\u2026",
                         total != 0 ? fmt::format("Looking at pictures: {} of {}", now.done->load(), total)
                                    : std::string("Checking files"));
        } else if (!shown.empty()) {
            group_list(gui, app, shown, requests, p);
        } else {
            message_card(p, "No duplicates",
                         now.groups->empty() ? "Every photo here is different." : "None of this kind.");
        }
    });

    // Carried out when all drawing is done, so no box is on its way to the screen while its group
    // is removed.
    if (requests.trash) carry_out_trash(app, *requests.trash);
    if (requests.compare) carry_out_compare(app, *requests.compare);
}

bool duplicates_ready(const App& app) {
    const DuplicatesState& st = app.duplicates_state;
    // Not ready while a scan runs, nor before the first one has brought groups or an error.
    if (st.receiver || (!st.groups && !st.error)) return false;
    // Looks at the drawn cards only, as those out of sight ask for no thumbnail. A failed
    // thumbnail counts as settled, and with no cards drawn the answer is true.
    return std::ranges::all_of(st.shown, [&](std::int64_t id) {
        return app.thumb_cache.textures.contains(id) || app.thumb_cache.has_failed(id);
    });
}

}  // namespace vantorel::ui::views::dup_ui
