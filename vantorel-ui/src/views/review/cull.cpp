/*
 * Shows a few library photos side by side so that they can be judged against each other, and works
 * out which photos those are. compare_view runs once a frame: it rebuilds the compared ids when
 * the view is entered, lets preview_steps take in and start previews, handles the keys, then draws
 * a header and one pane per photo. The panes share app.compare_state, so one zoom and one pan
 * apply to them all. Workers only decode and send a message back, while textures are uploaded and
 * freed in preview_steps. The list functions take plain ids and treat library order as the meaning
 * of before and after.
 */
#include "vantorel/ui/views/review/cull.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"
#include "vantorel/ui/views/library/rating_picker.hpp"

namespace vantorel::ui::views::cull {

namespace {

// The gap between panes and below the header, the strip left under a picture for its footer, the
// margin kept free around a fitted image, and the corner radius.
constexpr float kGap = 8, kFooter = 34, kInset = 6, kRound = 4;

// Walks the list and gives the first match, so a repeated id answers with its lowest index.
std::optional<std::size_t> position(std::span<const std::int64_t> list, std::int64_t id) {
    const auto it = std::ranges::find(list, id);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

bool contains(std::span<const std::int64_t> list, std::int64_t id) { return position(list, id).has_value(); }

// The library positions of the compared photos that are listed, lowest first.
std::vector<std::size_t> listed_positions(std::span<const std::int64_t> compared, std::span<const std::int64_t> library) {
    std::vector<std::size_t> out;
    // Ids the library does not list are dropped, so the result can be shorter than the compared
    // list or empty. Callers test for empty before they read front() or back().
    for (const std::int64_t id : compared)
        if (const auto p = position(library, id)) out.push_back(*p);
    // The compared list has its own display order, so sorting is what makes front() the lowest and
    // back() the highest library position.
    std::ranges::sort(out);
    return out;
}

ImFont* face(theme::Family family, float size) { return theme::font(ImGui::GetCurrentContext(), family, size); }

void text_at(ImVec2 at, theme::Family family, float size, std::string_view text, gui::Rgba colour) {
    // Both ends of the text are passed because a string_view need not end in a null character.
    ImGui::GetWindowDrawList()->AddText(face(family, size), size, at, gui::to_toolkit(colour), text.data(),
                                        text.data() + text.size());
}

ImVec2 text_size(theme::Family family, float size, std::string_view text) {
    return face(family, size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// Draws one row: a label from the left; returns nothing, the caller places items from the right.
void header_row(App& app, const theme::Palette& p) {
    auto& st = app.compare_state;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    if (widgets::pill_button(icons::Icon::Back, "Library", false, false, p).clicked) {
        // The compared ids become the library's selection. Coming back with two or more of them
        // selected makes choose_list pick the same photos again, then in library order.
        app.selection = std::set<std::int64_t>(st.ids.begin(), st.ids.end());
        app.view = ViewMode::Library;
    }
    const std::string counts = fmt::format("{} of {} photos", st.ids.size(), app.photos.size());
    const ImVec2 cs = text_size(theme::Family::Proportional, 11.5f, counts);
    text_at(ImVec2(ImGui::GetItemRectMax().x + 8, start.y + (h - cs.y) / 2), theme::Family::Proportional, 11.5f, counts,
            p.text_muted);

    ImGui::SetCursorScreenPos(start);
    gui::RightToLeft right;
    const auto centred = [&](float height) {
        // Keeps the x that right.place has just set and changes y alone, so it has to follow the
        // place call and come before the widget is drawn.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + (h - height) / 2));
    };
    const ImVec2 keep = widgets::icon_text_button_size(icons::Icon::None, "Keep this one");
    right.place(keep.x);
    centred(keep.y);
    const bool kept = widgets::icon_text_button(icons::Icon::None, "Keep this one", p).clicked;
    gui::hover_text("Pick the marked photo, reject the others, show the next ones (K)");
    const std::vector<std::int64_t> library = library_ids(app);
    // With four photos compared, or none left in the library to add, candidate is empty and the
    // button is not drawn at all.
    const auto candidate = st.ids.size() < 4 ? add_candidate(st.ids, library) : std::nullopt;
    bool add = false;
    if (candidate) {
        right.place(widgets::theme_button_size("Add photo").x);
        centred(widgets::theme_button_size("Add photo").y);
        add = widgets::theme_button("Add photo", false, p).clicked;
    }
    // The label names the state a click leads to, not the present one.
    const char* zoom_text = st.zoom ? "Fit" : "100%";
    right.place(widgets::theme_button_size(zoom_text).x);
    centred(widgets::theme_button_size(zoom_text).y);
    if (widgets::theme_button(zoom_text, st.zoom, p).clicked) st.zoom = !st.zoom;
    gui::hover_text("Zoom all panes (Z)");
    const ImVec2 gs = text_size(theme::Family::Proportional, 11.0f, "Go on after a pick");
    right.place(gs.x);
    text_at(ImVec2(ImGui::GetCursorScreenPos().x, start.y + (h - gs.y) / 2), theme::Family::Proportional, 11.0f,
            "Go on after a pick", p.text_dim);
    right.place(theme::Metrics::switch_width);
    centred(theme::Metrics::switch_height);
    widgets::toggle_switch("compare-go-on", st.go_on, p);

    // The items above were put at absolute positions, so one dummy over the full width tells the
    // layout how much room the row took.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, h));
    // Both clicks can change which photos are compared, so they wait until the row has been drawn
    // from one state.
    if (kept) app.compare_keep_marked();
    if (add) {
        st.ids.push_back(*candidate);
        app.open_photo(*candidate);
    }
}

// Draws one photo with the shared zoom and pan, so a drag in one pane moves the same part of the
// picture in the others. A click makes the photo the open one.
void picture_area(gui::Gui& gui, App& app, const catalog::PhotoRecord& photo, ImVec2 size, const theme::Palette& p) {
    auto& st = app.compare_state;
    const bool current = app.open_photo_id == photo.id;
    const gui::Response r = gui::allocate_exact("picture", size);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(r.min, r.max, gui::to_toolkit(p.panel), kRound);

    // The pane's preview, else the library thumbnail until it comes (or for good when it failed).
    std::optional<ImTextureID> texture;
    if (const auto preview = st.textures.find(photo.id); preview != st.textures.end()) {
        texture = preview->second;
    } else if (const auto thumb = app.thumb_cache.textures.find(photo.id); thumb != app.thumb_cache.textures.end()) {
        app.thumb_cache.touch(photo.id);
        texture = thumb->second;
    } else {
        // Reached on each frame that has neither a preview nor a thumbnail, so the request is
        // repeated until a texture turns up.
        app.request_thumbnail(photo.id, photo.path);
    }
    if (texture) {
        // A texture of unknown size counts as 1 by 1 and is drawn as a square.
        const auto ts = gui.textures().texture_size(*texture);
        const float tw = ts ? static_cast<float>(std::max(ts->width, 1u)) : 1.0f;
        const float th = ts ? static_cast<float>(std::max(ts->height, 1u)) : 1.0f;
        const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        const float iw = size.x - 2 * kInset, ih = size.y - 2 * kInset;
        // The longest side comes from the photo's record, not from the texture, so that 100% means
        // the photo's own pixels even when a smaller preview is drawn.
        const auto [dw, dh] = shown_size(tw, th, iw, ih, std::max(photo.width, photo.height), st.zoom, 1.0f);
        const bool overflows = dw > iw || dh > ih;
        // The pan is the fraction of the image that sits at the pane's centre. An image that fits
        // in both directions ignores it and stays centred at one half.
        const auto anchor = [&] { return overflows ? st.pan : std::pair<float, float>{0.5f, 0.5f}; };
        const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
        auto [ax, ay] = anchor();
        if (r.double_clicked) {
            // Turns the pointer into a fraction of the drawn image, which then becomes the centre
            // of the zoomed one. With the centre at 300 and a drawn width of 400 the left edge is
            // at 100, so a double click at x 200 gives 0.25. Leaving the zoom keeps the pan as it
            // is.
            const ImVec2 m = ImGui::GetIO().MousePos;
            if (!st.zoom && ImGui::IsMousePosValid(&m))
                st.pan = {clamp01((m.x - (c.x - ax * dw)) / dw), clamp01((m.y - (c.y - ay * dh)) / dh)};
            st.zoom = !st.zoom;
        } else if (r.held && st.zoom) {
            // Subtracting makes the image follow the pointer: at a drawn width of 1200, a drag of
            // 60 to the right lowers the pan by 0.05. The clamp keeps the pane's centre within the
            // image.
            const ImVec2 d = ImGui::GetIO().MouseDelta;
            st.pan = {clamp01(st.pan.first - d.x / dw), clamp01(st.pan.second - d.y / dh)};
        }
        // With the centre at 300, a width of 1200 and an anchor of 0.25 the left edge lands at 0,
        // which puts the image's quarter point at the centre.
        const ImVec2 at(c.x - ax * dw, c.y - ay * dh);
        // The tint multiplies the texture's colours, so a rejected photo is drawn at 110/255,
        // about 43% of its brightness.
        const gui::Rgba tint = photo.flag == catalog::PickFlag::Reject ? gui::Rgba{110, 110, 110, 255}
                                                                       : gui::Rgba{255, 255, 255, 255};
        // A zoomed image is larger than its pane and would otherwise cover the neighbours. The
        // last argument also keeps the clip within the one already in force.
        painter->PushClipRect(r.min, r.max, true);
        painter->AddImage(*texture, at, ImVec2(at.x + dw, at.y + dh), ImVec2(0, 0), ImVec2(1, 1), gui::to_toolkit(tint));
        painter->PopClipRect();
    }
    const float bw = current ? 2.0f : 1.0f;
    const gui::Rgba border = current ? p.accent : p.line;
    // Unsmoothed, so the stroke covers whole pixels inside R.
    const ImDrawListFlags flags = painter->Flags;
    painter->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex);
    painter->AddRect(ImVec2(r.min.x + bw / 2, r.min.y + bw / 2), ImVec2(r.max.x - bw / 2, r.max.y - bw / 2),
                     gui::to_toolkit(border), kRound, 0, bw);
    // The flags belong to the window's draw list, so without this line everything drawn into it
    // later would lose its smoothing too.
    painter->Flags = flags;
    if (r.clicked || r.activated) app.open_photo(photo.id);
}

// The pane's footer: name at the left; from the right "×", "Reject", "Pick", the stars, the dots.
void footer_row(App& app, const catalog::PhotoRecord& photo, float width, std::size_t compared, const theme::Palette& p) {
    auto& st = app.compare_state;
    const bool current = app.open_photo_id == photo.id;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetFrameHeight();
    // The name may hold characters the font has not loaded yet, so they are asked for before the
    // text is measured.
    theme::want_glyphs(photo.name);
    const ImVec2 ns = text_size(theme::Family::SemiBold, 11.5f, photo.name);
    text_at(ImVec2(start.x, start.y + (h - ns.y) / 2), theme::Family::SemiBold, 11.5f, photo.name,
            current ? p.text : p.text_dim);
    // A child of the pane's width, so the items from the right start at the pane's right edge.
    ImGui::SetCursorScreenPos(start);
    ImGui::BeginChild("footer", ImVec2(width, h), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    gui::RightToLeft right;
    const auto centred = [&](float height) {
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + (h - height) / 2));
    };
    const auto button = [&](const char* text, bool selected) {
        const ImVec2 bs = widgets::theme_button_size(text);
        right.place(bs.x);
        centred(bs.y);
        return widgets::theme_button(text, selected, p).clicked;
    };
    // Clicks are collected in local variables while the row is drawn and carried out after
    // EndChild, when nothing here depends on the old state any more.
    bool take_out = false;
    // Offered from three photos up, so that taking one out leaves two. With fewer than two,
    // compare_view would build a new list from the selection.
    if (compared > 2) {
        take_out = button("\u00d7", false);
        gui::hover_text("Take out of the comparison");
    }
    std::optional<std::uint8_t> flag;
    // The numbers are those compare_set_flag takes: 1 for pick, 2 for reject, 0 for none. A button
    // whose flag is already set sends 0, so a second click clears it.
    if (button("Reject", photo.flag == catalog::PickFlag::Reject))
        flag = photo.flag == catalog::PickFlag::Reject ? 0 : 2;
    if (button("Pick", photo.flag == catalog::PickFlag::Pick)) flag = photo.flag == catalog::PickFlag::Pick ? 0 : 1;
    // Five stars of 13 and four gaps of 2 make 73.
    constexpr float kStars = 5 * 13 + 4 * 2;
    right.place(kStars);
    const ImVec2 stars_at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(stars_at.x, start.y));
    ImGui::BeginChild("stars", ImVec2(kStars, h), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    const RatingPick pick = rating_picker(photo.rating, p, true);
    ImGui::EndChild();
    // Three cases: no value means no dot was clicked, an empty text clears the label, and a key
    // sets it.
    std::optional<std::string_view> label;
    constexpr float kDot = 12;
    // Items are placed from the right, so walking the table backwards makes the dots read in table
    // order from left to right.
    for (std::size_t i = std::size(LABEL_COLORS); i-- > 0;) {
        const LabelColor& row = LABEL_COLORS[i];
        right.place(kDot);
        centred(kDot);
        // The dots share the name "dot", and the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        const gui::Response d = gui::allocate_exact("dot", ImVec2(kDot, kDot));
        ImGui::PopID();
        gui::hover_text(row.key);
        const ImVec2 c((d.min.x + d.max.x) / 2, (d.min.y + d.max.y) / 2);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        if (photo.label == row.key) {
            painter->AddCircleFilled(c, 5.5f, gui::to_toolkit(row.colour));
            painter->AddCircle(c, 5.5f, gui::to_toolkit(p.text), 0, 1.5f);
        } else {
            painter->AddCircleFilled(c, 4.0f, gui::to_toolkit(row.colour));
        }
        if (d.clicked) label = photo.label == row.key ? std::string_view{} : row.key;
    }
    ImGui::EndChild();

    const std::int64_t id = photo.id;
    // Safe for the loop in compare_view, which walks its own copy of the ids and not st.ids.
    if (take_out) std::erase(st.ids, id);
    if (flag) {
        // Opening comes first, so the photo is already the open one when its flag is set.
        app.open_photo(id);
        app.compare_set_flag(id, *flag);
    }
    // Choosing the rating a photo already has clears it: on a photo rated 3, a pick of 3 stores 0
    // and a pick of 4 stores 4. The reload then brings the stored value back into the view.
    if (pick.changed) {
        (void)app.catalog.set_rating(id, pick.rating == photo.rating ? 0 : pick.rating);
        app.reload_photos();
    }
    if (label) {
        (void)app.catalog.set_label(id, *label);
        app.reload_photos();
    }
}

void handle_keys(gui::Gui& gui, App& app) {
    auto& st = app.compare_state;
    // The keys act on the open photo, and they are left alone while a widget holds the keyboard
    // focus, so typing there does not flag photos.
    if (!app.open_photo_id || !gui.no_keyboard_focus()) return;
    using gui::Key;
    const auto pressed = [&](Key k) { return gui.input().consume(k, gui::modifiers::none); };
    const std::int64_t open = *app.open_photo_id;
    const auto step = [&](int by) {
        if (st.ids.empty()) return;
        const std::size_t n = st.ids.size();
        const std::size_t at = position(st.ids, open).value_or(0);
        // Steps round the ends. Adding n to the step keeps the value positive before the unsigned
        // cast: with three photos, at 0 and by -1, it is (0 + 3 + 2) % 3 = 2, the last one. An
        // open photo outside the list counts as the first.
        app.open_photo(st.ids[(at + n + static_cast<std::size_t>(by + static_cast<int>(n))) % n]);
    };
    // The chain ends at the first key found, so one frame carries out one action and open still
    // names the photo it was read for.
    if (pressed(Key::Right)) step(+1);
    else if (pressed(Key::Left)) step(-1);
    else if (pressed(Key::Down)) app.compare_replace(open, +1);
    else if (pressed(Key::Up)) app.compare_replace(open, -1);
    else if (pressed(Key::P)) app.compare_set_flag(open, 1);
    else if (pressed(Key::X)) app.compare_set_flag(open, 2);
    else if (pressed(Key::K)) app.compare_keep_marked();
    else if (pressed(Key::Z) || pressed(Key::Space)) st.zoom = !st.zoom;
}

}  // namespace

std::vector<std::int64_t> library_ids(const App& app) {
    std::vector<std::int64_t> ids;
    ids.reserve(app.photos.size());
    for (const catalog::PhotoRecord& r : app.photos) ids.push_back(r.id);
    return ids;
}

// Two or more selected photos give up to four of them in library order. Otherwise the list is two
// library neighbours, starting at the single selected photo or, with none selected, at the open
// one.
std::vector<std::int64_t> choose_list(std::span<const std::int64_t> library, std::span<const std::int64_t> selected,
                                      std::optional<std::int64_t> open_photo) {
    if (selected.size() >= 2) {
        // Library positions looked up once: a large selection sorts without walking the list per id.
        std::unordered_map<std::int64_t, std::size_t> at;
        at.reserve(library.size());
        // emplace keeps the first entry for a repeated id, which agrees with position().
        for (std::size_t i = 0; i < library.size(); ++i) at.emplace(library[i], i);
        // (library position, place in the selection): ties keep the selection's order.
        std::vector<std::pair<std::size_t, std::size_t>> ranked;
        ranked.reserve(selected.size());
        for (std::size_t i = 0; i < selected.size(); ++i) {
            const auto found = at.find(selected[i]);
            // An id missing from the library ranks behind every listed one. For library 10, 20, 30
            // and selection 30, 99, 10 the pairs are (2,0), (3,1), (0,2), and the list becomes 10,
            // 30, 99.
            ranked.emplace_back(found == at.end() ? library.size() : found->second, i);
        }
        const std::size_t n = std::min<std::size_t>(4, ranked.size());
        // Only the first n places are needed, so the rest of a large selection is left unsorted.
        std::ranges::partial_sort(ranked, ranked.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::int64_t> list;
        for (std::size_t i = 0; i < n; ++i) list.push_back(selected[ranked[i].second]);
        return list;
    }
    const std::optional<std::int64_t> anchor = selected.size() == 1 ? std::optional(selected[0]) : open_photo;
    const std::size_t n = library.size();
    const std::size_t p = anchor ? position(library, *anchor).value_or(0) : 0;
    // Moves the start back so that the pair does not run past the end: with five photos and the
    // anchor at 4, s is 3 and the last two are taken. The bounds below give one photo for a
    // library of one and none for an empty one.
    const std::size_t s = std::min(p, n >= 2 ? n - 2 : 0);
    return {library.begin() + static_cast<std::ptrdiff_t>(std::min(s, n)),
            library.begin() + static_cast<std::ptrdiff_t>(std::min(s + 2, n))};
}

// Takes as many photos as are compared now, from behind the one furthest down the library. Photos
// lying between the compared ones are passed over.
std::optional<std::vector<std::int64_t>> next_batch(std::span<const std::int64_t> compared,
                                                    std::span<const std::int64_t> library) {
    const std::vector<std::size_t> at = listed_positions(compared, library);
    if (at.empty()) return std::nullopt;
    const std::size_t from = at.back() + 1, k = compared.size();
    // A batch needs at least two photos but may be smaller than the last. In a library of ten with
    // three compared, a highest position of 5 gives 6 to 8, one of 7 gives just 8 and 9, and one
    // of 8 gives nothing.
    if (library.size() < from + 2) return std::nullopt;
    const std::size_t to = std::min(from + k, library.size());
    return std::vector<std::int64_t>(library.begin() + static_cast<std::ptrdiff_t>(from),
                                     library.begin() + static_cast<std::ptrdiff_t>(to));
}

// Looks outward from the whole compared range and not from the photo itself: with positions 3 and
// 4 compared, forward starts at 5 and backward at 2. Returns the new list and the id that came in,
// or nothing when that side has no photo left.
std::optional<std::pair<std::vector<std::int64_t>, std::int64_t>> replacement(std::span<const std::int64_t> compared,
                                                                              std::span<const std::int64_t> library,
                                                                              std::int64_t photo, int direction) {
    const std::vector<std::size_t> at = listed_positions(compared, library);
    if (at.empty()) return std::nullopt;
    std::optional<std::int64_t> found;
    if (direction > 0) {
        for (std::size_t i = at.back() + 1; i < library.size() && !found; ++i)
            if (!contains(compared, library[i])) found = library[i];
    } else {
        // The index is unsigned, so it is tested before it is lowered: the first one looked at is
        // front() - 1, the last is 0, and a front() of 0 skips the loop.
        for (std::size_t i = at.front(); i-- > 0 && !found;)
            if (!contains(compared, library[i])) found = library[i];
    }
    if (!found) return std::nullopt;
    std::vector<std::int64_t> list(compared.begin(), compared.end());
    // The new photo takes over the old one's place, so the other panes stay where they are.
    std::ranges::replace(list, photo, *found);
    return std::pair{std::move(list), *found};
}

// Prefers the first photo behind the compared ones, then falls back to the library's start, which
// also finds gaps between them. Empty once the library has nothing outside the comparison.
std::optional<std::int64_t> add_candidate(std::span<const std::int64_t> compared, std::span<const std::int64_t> library) {
    const std::vector<std::size_t> at = listed_positions(compared, library);
    if (!at.empty())
        for (std::size_t i = at.back() + 1; i < library.size(); ++i)
            if (!contains(compared, library[i])) return library[i];
    for (const std::int64_t id : library)
        if (!contains(compared, id)) return id;
    return std::nullopt;
}

// A compared photo need not be in the rows the app has loaded, so the catalog is asked second. A
// failed query and an unknown id both give nothing. The record is returned by value and so
// outlives a reload of the rows.
std::optional<catalog::PhotoRecord> photo_for_id(App& app, std::int64_t id) {
    if (const catalog::PhotoRecord* row = app.photo_row(id)) return *row;
    const std::int64_t one[] = {id};
    auto rows = app.catalog.photos_by_ids(one);
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

void load_preview(PreviewRequest request) {
    // Without pixels this is the mark of a failed load, so a picture that cannot be decoded still
    // sends an answer and its id leaves in_flight.
    CullPreview preview{request.id, 0, 0, {}};
    if (auto picture = codecs::load_thumbnail(request.path, kPreviewSide)) {
        preview.width = picture->width;
        preview.height = picture->height;
        preview.pixels = std::move(picture->pixels);
    }
    // The send wakes the window, whose next frame takes the preview in; a closed App drops it.
    (void)request.tx.send(std::move(preview));
}

// Takes finished previews in, frees those no longer needed, then starts the missing ones. The
// order matters: a preview that arrives after its photo was taken out is uploaded and then freed
// in the same call.
void preview_steps(gui::Gui& gui, App& app) {
    auto& st = app.compare_state;
    if (!st.preview_channel) st.preview_channel.emplace(app.make_channel<CullPreview>());
    auto& [tx, rx] = *st.preview_channel;

    while (auto preview = rx.try_recv()) {
        st.in_flight.erase(preview->id);
        if (preview->pixels.empty()) {
            st.failed.insert(preview->id);
            continue;
        }
        const ImTextureID id = gui.textures().upload(fmt::format("cull-{}", preview->id), preview->width,
                                                     preview->height, preview->pixels);
        if (id) st.textures.insert_or_assign(preview->id, id);
        else st.failed.insert(preview->id);
    }

    // Only compared photos keep a texture, which bounds the memory held by previews.
    for (auto it = st.textures.begin(); it != st.textures.end();) {
        if (contains(st.ids, it->first)) {
            ++it;
            continue;
        }
        gui.textures().free(it->second);
        it = st.textures.erase(it);
    }

    // Rebuilt on each call, so an id without a record is looked up again next frame. failed is not
    // cleared here, so a picture that did not load is not tried again on each frame.
    st.unknown.clear();
    for (const std::int64_t id : st.ids) {
        if (st.textures.contains(id) || st.in_flight.contains(id) || st.failed.contains(id)) continue;
        const auto photo = photo_for_id(app, id);
        if (!photo) {
            st.unknown.insert(id);
            continue;
        }
        // Marked before the worker starts, so that the next frame does not ask for the same
        // preview again.
        st.in_flight.insert(id);
        PreviewRequest request{tx, photo->path, id};
        try {
            // The second callback answers with the same empty preview as a failed decode, so the
            // id does not stay in flight.
            app.spawn_worker([request = std::move(request)]() mutable { load_preview(std::move(request)); },
                             [tx = tx, id](const std::string&) { (void)tx.send(CullPreview{id, 0, 0, {}}); });
        } catch (const std::system_error&) {
            // No worker started and so no message will come. The id is settled by hand, or
            // previews_ready would stay false.
            st.in_flight.erase(id);
            st.failed.insert(id);
        }
    }
}

// True when each compared photo has a preview, has failed or has no record, and no thumbnail for
// it is still loading. It is false until preview_steps has run once and made the channel.
bool previews_ready(const App& app) {
    const auto& st = app.compare_state;
    if (!st.preview_channel) return false;
    for (const std::int64_t id : st.ids) {
        const bool settled = st.textures.contains(id) || st.failed.contains(id) || st.unknown.contains(id);
        if (!settled || app.thumb_cache.in_flight.contains(id)) return false;
    }
    return true;
}

std::pair<float, float> shown_size(float tw, float th, float iw, float ih, std::uint32_t longest, bool zoom,
                                   float pixels_per_point) {
    tw = std::max(tw, 1.0f);
    th = std::max(th, 1.0f);
    const float fit = std::min(iw / tw, ih / th);
    float scale = fit;
    if (zoom) {
        // Full size is measured against the photo's longest side. A 2000 by 1000 preview of a
        // photo 6000 long gets a scale of 3 and is shown at 6000 by 3000, or at half that with two
        // pixels per point. A longest side of 0 means unknown, and the texture's own pixels are
        // used.
        const float full = (longest == 0 ? 1.0f : static_cast<float>(longest) / std::max(tw, th)) / pixels_per_point;
        // A photo smaller than the pane is not shrunk by zooming: the fitted size is the least it
        // gets.
        scale = std::max(full, fit);
    }
    return {tw * scale, th * scale};
}

void compare_view(gui::Gui& gui, App& app, const theme::Palette& p) {
    auto& st = app.compare_state;
    const auto frame = static_cast<std::uint64_t>(ImGui::GetFrameCount());
    // A gap in the frame numbers means the view was not drawn last frame, so it has just been
    // entered and reads the selection anew. The same happens when fewer than two photos are left.
    if (frame != st.last_frame + 1 || st.ids.size() < 2) {
        const std::vector<std::int64_t> library = library_ids(app);
        const std::vector<std::int64_t> selected(app.selection.begin(), app.selection.end());
        st.ids = choose_list(library, selected, app.open_photo_id);
        st.pan = {0.5f, 0.5f};
        // The keys and the accent border follow the open photo, so it has to be one of those
        // compared.
        if (!st.ids.empty() && (!app.open_photo_id || !contains(st.ids, *app.open_photo_id)))
            app.open_photo(st.ids.front());
    }
    st.last_frame = frame;
    // Runs before the keys and the buttons, so a photo they bring in gets its preview request on
    // the next frame.
    preview_steps(gui, app);
    handle_keys(gui, app);
    // Header and footer clicks can change st.ids during drawing. The copy keeps the loop valid and
    // the pane width the same for the whole frame.
    const std::vector<std::int64_t> ids = st.ids;
    gui::central_panel(gui, kCanvasCenterId, {p.canvas, std::nullopt, {12, 12}}, [&] {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        header_row(app, p);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + ImGui::GetFrameHeight() + kGap));
        if (ids.size() < 2) {
            ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit(p.text_muted));
            ImGui::TextUnformatted("Nothing to compare. Select two to four photos in the Library first.");
            ImGui::PopStyleColor();
            return;
        }
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        const auto n = static_cast<float>(ids.size());
        // Three panes in a width of 1000 leave 1000 - 16 = 984, or 328 each. Flooring keeps pane
        // edges on whole steps, and the picture stays at least 80 high in a low window.
        const float w = std::floor((avail.x - kGap * (n - 1)) / n), h = std::max(avail.y - kFooter, 80.0f);
        float x = origin.x;
        for (const std::int64_t id : ids) {
            const auto photo = photo_for_id(app, id);
            // x is not moved on for a photo without a record, so the panes behind it close up.
            if (!photo) continue;
            // Every pane uses the same widget names, and the photo's id keeps them apart.
            ImGui::PushID(static_cast<int>(id));
            ImGui::SetCursorScreenPos(ImVec2(x, origin.y));
            picture_area(gui, app, *photo, ImVec2(w, h), p);
            ImGui::SetCursorScreenPos(ImVec2(x, origin.y + h + (kFooter - ImGui::GetFrameHeight()) / 2));
            footer_row(app, *photo, w, ids.size(), p);
            ImGui::PopID();
            x += w + kGap;
        }
    });
}

}  // namespace vantorel::ui::views::cull
