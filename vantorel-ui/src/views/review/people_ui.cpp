/*
 * Draws the people view in immediate mode and holds the background job that scans photos for
 * faces. Each frame, people_view drains the job's messages, reloads the people list if it looks
 * stale, splits it into groups and draws a header above either the cards or a notice. The drawing
 * functions note renames, joins and navigation in a PeopleIntent, and people_view acts on it once
 * the panel is done, because the groups only point into the people list. The job opens its own
 * catalog and reaches the view solely through its message sender.
 */
#include "vantorel/ui/views/review/people_ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/faces.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::people_ui {

namespace {

using icons::Icon;
using theme::Family;

// The longest side the job decodes a photo at.
constexpr std::uint32_t kDecodeSide = 1600;
// The job's repaint while it runs, in seconds.
constexpr double kJobRepaint = 0.2;

ImFont* face(Family family, float size) { return theme::font(ImGui::GetCurrentContext(), family, size); }

// The width limit is lifted, and a wrap of 0 leaves lines unbroken. Text drawn with a wrap width
// must be measured with the same one, or the height will not match.
ImVec2 text_size(Family family, float size, std::string_view text, float wrap = 0) {
    return face(family, size)->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

// Paints straight into the draw list, so it neither moves the cursor nor takes up layout space.
// Callers reserve the space themselves.
void text_at(ImVec2 at, Family family, float size, std::string_view text, gui::Rgba colour, float wrap = 0) {
    ImGui::GetWindowDrawList()->AddText(face(family, size), size, at, gui::to_toolkit(colour), text.data(),
                                        text.data() + text.size(), wrap);
}

// A 1 px border on the rectangle's outer pixels over its fill, unsmoothed so that it covers whole pixels.
void card_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, gui::Rgba fill, gui::Rgba border, float radius) {
    painter->AddRectFilled(min, max, gui::to_toolkit(fill), radius);
    // The draw list is shared by the whole window, so its flags are put back after the border.
    // Otherwise every later line in the window would lose its smoothing.
    const ImDrawListFlags flags = painter->Flags;
    painter->Flags &= ~(ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex);
    painter->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), gui::to_toolkit(border),
                     radius, 0, 1.0f);
    painter->Flags = flags;
}

// Text of nothing but white space gives an empty string. For " ab " the first kept index is 1 and
// the last is 2, so 2 - 1 + 1 = 2 characters are copied.
std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// The toolkit's spinner stand-in: a three-quarter arc turning with the clock.
void spinner(ImVec2 min, float side, gui::Rgba colour) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 c(min.x + side / 2, min.y + side / 2);
    // Six radians a second is roughly one turn a second. The angle comes from the clock alone, so
    // no state is kept, but it moves only when a frame is drawn.
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    // The radius is pulled in by 1.5 px so that the 2 px stroke, which reaches 1 px to either
    // side, stays inside the square.
    painter->PathArcTo(c, side / 2 - 1.5f, start, start + 1.5f * std::numbers::pi_v<float>, 16);
    painter->PathStroke(gui::to_toolkit(colour), 0, 2.0f);
}

// A button drawn at the right-to-left row's next place, centred in the row of height h from `top`.
template <class Draw>
auto placed(gui::RightToLeft& row, ImVec2 size, float top, float h, Draw draw) {
    row.place(size.x);
    // Only the x left by the row is kept. The y is set anew so that items of different heights
    // share a centre line: a 20 px item in a 32 px row starts 6 px down.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::round((h - size.y) / 2)));
    return draw();
}

// The height of one line depends on the font and not on the words, so any sample does. Family and
// size must match the photo count drawn in person_card.
float label_height() { return text_size(Family::Proportional, 11, "1 photo").y; }

// Shows the cover face once its thumbnail is a texture, and the people icon until then or when
// there is no cover. The request is repeated on each frame that finds the texture missing.
void person_face(gui::Gui& gui, App& app, const catalog::PersonEntry& person, ImVec2 min, const theme::Palette& p) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 c(min.x + kFaceSide / 2, min.y + kFaceSide / 2);
    painter->AddCircleFilled(c, kFaceRadius, gui::to_toolkit(p.surface), kDiscSegments);
    bool painted = false;
    if (const std::optional<catalog::CoverFace>& cover = app.person_cover(person.id)) {
        const auto thumb = app.thumb_cache.textures.find(cover->photo);
        if (thumb == app.thumb_cache.textures.end()) {
            app.request_thumbnail(cover->photo, cover->path);
        } else {
            app.thumb_cache.touch(cover->photo);
            const auto size = gui.textures().texture_size(thumb->second);
            // An unknown texture size counts as 1 by 1, which makes the crop treat the picture as
            // square.
            const float w = size ? static_cast<float>(size->width) : 1.0f;
            const float h = size ? static_cast<float>(size->height) : 1.0f;
            paint_disc(painter, face_disc(thumb->second, c, kFaceRadius, face_crop_uv(cover->box, w, h)));
            painted = true;
        }
    }
    if (!painted) {
        constexpr float inset = 28;
        icons::paint_icon(painter, ImVec2(min.x + inset, min.y + inset),
                          ImVec2(min.x + kFaceSide - inset, min.y + kFaceSide - inset), Icon::People, p.text_muted);
    }
    // Drawn last so that the ring lies over the rim of the picture, with the same number of
    // segments so that both polygons line up.
    painter->AddCircle(c, kFaceRadius, gui::to_toolkit(p.border_strong), kDiscSegments, 1.5f);
}

// One heading with its cards. It owns nothing: the members belong to the PeopleGroups or to a
// static empty vector.
struct Section {
    const char* heading;
    const char* subheading;
    const std::vector<const catalog::PersonEntry*>* members;
};

// Wrapped rows of cards from `origin`; only the rows inside the scroll area's view are laid out.
// Returns the bottom of the last row.
float card_rows(gui::Gui& gui, App& app, ImVec2 origin, const std::vector<const catalog::PersonEntry*>& members,
                PeopleIntent& intent, const theme::Palette& p) {
    const float width = ImGui::GetContentRegionAvail().x;
    // A row of n cards has only n - 1 gaps, so one gap is added to the width before dividing. With
    // cards of 100 and gaps of 10, a width of 320 gives 330 / 110 = 3 cards. The minimum of 1 also
    // keeps the loop below advancing in a very narrow window.
    const auto per_row = static_cast<std::size_t>(std::max(1.0f, std::floor((width + kGap) / (kCardWidth + kGap))));
    const float h = card_height();
    float y = origin.y;
    for (std::size_t first = 0; first < members.size(); first += per_row) {
        // A skipped row asks for no thumbnails and adds nothing to the shown ids, yet y still
        // moves past it, so the scroll range stays right.
        if (ImGui::IsRectVisible(ImVec2(origin.x, y), ImVec2(origin.x + width, y + h))) {
            const std::size_t last = std::min(members.size(), first + per_row);
            for (std::size_t i = first; i < last; ++i) {
                ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i - first) * (kCardWidth + kGap), y));
                person_card(gui, app, *members[i], intent, p);
            }
        }
        // The gap goes between rows only. The caller adds its own after the section.
        y += h + (first + per_row < members.size() ? kGap : 0);
    }
    return y;
}

}  // namespace

// The groups point into `people`, so the vector must outlive them and must not change while they
// are in use.
PeopleGroups split_people(const std::vector<catalog::PersonEntry>& people) {
    PeopleGroups groups;
    for (const catalog::PersonEntry& p : people) {
        // A name outranks the count: a named person with one photo is still listed as named. The
        // two unnamed groups keep the order of the input.
        if (!p.name.empty()) groups.named.push_back(&p);
        else if (p.count >= 2) groups.unnamed.push_back(&p);
        else groups.seen_once.push_back(&p);
    }
    // std::string orders by unsigned bytes, so a prefix comes first.
    std::ranges::stable_sort(groups.named, [](const catalog::PersonEntry* a, const catalog::PersonEntry* b) {
        if (a->count != b->count) return a->count > b->count;
        return a->name < b->name;
    });
    return groups;
}

// Takes a face box as left, top, width and height in fractions of the picture and returns the
// corners of a crop that is square in pixels. For 1000 by 500 and {0.8, 0.4, 0.2, 0.2}, the face
// is 200 by 100 px, so the side is 200 * 1.4 = 280. The half extents are 0.14 and 0.28, the centre
// x moves from 0.9 to 0.86, and the result is {0.72, 0.22, 1, 0.78}.
std::array<float, 4> face_crop_uv(const std::array<float, 4>& box, float width, float height) {
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    const float side = std::max(std::min(std::max(box[2] * w, box[3] * h) * 1.4f, std::min(w, h)), 1.0f);
    // A half extent of at most 0.5 keeps the lower bound of the clamps below from passing the
    // upper one, which std::clamp does not allow.
    const float hx = std::min(side / (2 * w), 0.5f), hy = std::min(side / (2 * h), 0.5f);
    // Near an edge the crop is shifted inwards rather than shrunk, so the face may sit off centre
    // but the scale holds.
    const float cx = std::clamp(box[0] + box[2] / 2, hx, 1 - hx);
    const float cy = std::clamp(box[1] + box[3] / 2, hy, 1 - hy);
    return {cx - hx, cy - hy, cx + hx, cy + hy};
}

// Builds a triangle fan: vertex 0 is the centre and the rest lie on the rim. Position and texture
// coordinate use the same angle, so the disc shows the ellipse that fits inside the crop.
FaceDisc face_disc(ImTextureID texture, ImVec2 centre, float radius, const std::array<float, 4>& crop) {
    FaceDisc disc;
    disc.texture = texture;
    const ImVec2 uv_centre((crop[0] + crop[2]) / 2, (crop[1] + crop[3]) / 2);
    const ImVec2 half((crop[2] - crop[0]) / 2, (crop[3] - crop[1]) / 2);
    disc.vertices.reserve(kDiscSegments + 1);
    disc.vertices.push_back({centre, uv_centre});
    for (int k = 0; k < kDiscSegments; ++k) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / kDiscSegments;
        const float cs = std::cos(a), sn = std::sin(a);
        disc.vertices.push_back({ImVec2(centre.x + radius * cs, centre.y + radius * sn),
                                 ImVec2(uv_centre.x + half.x * cs, uv_centre.y + half.y * sn)});
    }
    disc.indices.reserve(3 * kDiscSegments);
    // The modulo closes the fan: the last triangle joins the last rim vertex to vertex 1 again.
    for (int k = 0; k < kDiscSegments; ++k)
        for (const int v : {0, 1 + k, 1 + (k + 1) % kDiscSegments}) disc.indices.push_back(static_cast<ImDrawIdx>(v));
    return disc;
}

void paint_disc(ImDrawList* painter, const FaceDisc& disc) {
    painter->PushTextureID(disc.texture);
    // The reserved counts must equal the number of vertices and indices written below.
    painter->PrimReserve(static_cast<int>(disc.indices.size()), static_cast<int>(disc.vertices.size()));
    // Read after the reservation, which can restart the numbering when 16-bit indices run out, and
    // before the first vertex is written, which advances it.
    const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
    for (const DiscVertex& v : disc.vertices) painter->PrimWriteVtx(v.pos, v.uv, IM_COL32_WHITE);
    for (const ImDrawIdx i : disc.indices) painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    painter->PopTextureID();
}

// Adds up the same steps person_sections draws: heading, 2 px, subheading line, then 8 px before
// the cards. The subheading line is counted even when it is empty.
float section_heading_height() {
    return text_size(Family::SemiBold, 12, "Named").y + 2 + label_height() + 8;
}

// Must stay the sum of the steps by which person_card moves down: tick box, face, name field and
// photo count, with the margins around them. A step changed there has to be changed here too.
float card_height() {
    const float fh = ImGui::GetFrameHeight();
    return 2 * kCardMargin + fh + kCardSpacing + kFaceSide + kCardSpacing + fh + kCardSpacing + label_height();
}

void people_header(App& app, const PeopleGroups& groups, bool enabled, PeopleIntent& intent, const theme::Palette& p) {
    const PeopleState& st = app.people_state;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float h = kHeaderHeight;
    const ImVec2 ts = text_size(Family::SemiBold, 16, "People");
    text_at(ImVec2(start.x, start.y + std::round((h - ts.y) / 2)), Family::SemiBold, 16, "People", p.text);
    const std::string counts = fmt::format("{} named, {} without a name", groups.named.size(),
                                           groups.unnamed.size() + groups.seen_once.size());
    const ImVec2 cs = text_size(Family::Proportional, 12, counts);
    text_at(ImVec2(start.x + ts.x + 10, start.y + std::round((h - cs.y) / 2)), Family::Proportional, 12, counts,
            p.text_muted);

    // Items are placed from the right edge, so the first one in the code is the rightmost on
    // screen.
    gui::RightToLeft row;
    if (enabled) {
        constexpr std::string_view look = "Look for new faces";
        ImGui::BeginDisabled(st.job.has_value());
        if (placed(row, widgets::theme_button_size(look), start.y, h,
                   [&] { return widgets::theme_button(look, false, p).clicked; }))
            intent.look_for_faces = true;
        ImGui::EndDisabled();
    }
    // Joining needs at least two people, so the button stays disabled below that and shows the
    // number from two on, as in "Join 3".
    const std::size_t ticked = st.selected.size();
    const std::string join = ticked < 2 ? std::string("Join") : fmt::format("Join {}", ticked);
    ImGui::BeginDisabled(ticked < 2);
    if (placed(row, widgets::theme_button_size(join), start.y, h, [&] { return widgets::theme_button(join, false, p).clicked; }))
        intent.join = true;
    ImGui::EndDisabled();
    gui::hover_text("Make one person of the selected groups");
    // The switch is changed at once and not through the intent. The cards are drawn after the
    // header, so they follow it in the same frame.
    if (!groups.seen_once.empty()) {
        const std::string once = fmt::format("{} {} seen once", st.hide_seen_once ? "Show" : "Hide", groups.seen_once.size());
        if (placed(row, widgets::theme_button_size(once), start.y, h,
                   [&] { return widgets::theme_button(once, st.hide_seen_once, p).clicked; }))
            app.people_state.hide_seen_once = !st.hide_seen_once;
        gui::hover_text("People found in only one photo");
    }
    if (st.job) {
        // A total of 0 means there is no count to show yet, so a plain word takes its place.
        const std::string progress =
            st.progress_total != 0 ? fmt::format("{} of {}", st.progress_done, st.progress_total) : "Looking\u2026";
        const ImVec2 ps = text_size(Family::Proportional, 11, progress);
        placed(row, ps, start.y, h, [&] {
            text_at(ImGui::GetCursorScreenPos(), Family::Proportional, 11, progress, p.text_muted);
            return 0;
        });
        constexpr float side = 14;
        placed(row, ImVec2(side, side), start.y, h, [&] {
            spinner(ImGui::GetCursorScreenPos(), side, p.text_muted);
            return 0;
        });
    }
    constexpr const char* kSwitch = "Group people";
    // The row needs the width before the checkbox exists, so it is added up from the square box,
    // the inner spacing and the label.
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(kSwitch).x;
    // The checkbox flips this copy only. The setting itself changes when people_view handles the
    // intent.
    bool on = enabled;
    if (placed(row, ImVec2(box, ImGui::GetFrameHeight()), start.y, h, [&] { return ImGui::Checkbox(kSwitch, &on); }))
        intent.set_enabled = on;
    gui::hover_text("Finds faces and groups photos of the same person, on this computer only");
    constexpr std::string_view back = "Back to Grid";
    if (placed(row, widgets::pill_button_size(Icon::Back, back, false), start.y, h,
               [&] { return widgets::pill_button(Icon::Back, back, false, false, p).clicked; }))
        intent.back_to_grid = true;

    // The row has left the cursor elsewhere, so it goes back to the start and one item claims the
    // whole header.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, h));
}

void person_sections(gui::Gui& gui, App& app, const PeopleGroups& groups, PeopleIntent& intent, const theme::Palette& p) {
    static const std::vector<const catalog::PersonEntry*> kNone;
    // Hiding the people seen once swaps in the empty vector, so the loop skips the section,
    // heading included, just as it skips a group with nobody in it.
    const Section sections[] = {
        {"Named", "", &groups.named},
        {"Who is this?", "Type a name, or select and join with a person above.", &groups.unnamed},
        {"Seen once", "Name them, or join one with a person above.",
         app.people_state.hide_seen_once ? &kNone : &groups.seen_once},
    };
    ImGui::BeginChild("people-cards", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoBackground);
    // The screen position already includes the scroll offset, so everything placed from it moves
    // with the scrolling.
    ImVec2 at = ImGui::GetCursorScreenPos();
    for (const Section& s : sections) {
        if (s.members->empty()) continue;
        text_at(at, Family::SemiBold, 12, s.heading, p.text_dim);
        text_at(ImVec2(at.x, at.y + text_size(Family::SemiBold, 12, s.heading).y + 2), Family::Proportional, 11,
                s.subheading, p.text_muted);
        at.y = card_rows(gui, app, ImVec2(at.x, at.y + section_heading_height()), *s.members, intent, p) + kGap;
    }
    // The scroll area's content reaches below the last section.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y - kGap));
    // Moving the cursor alone does not reliably extend the content, and painted text never does;
    // this small item does it.
    ImGui::Dummy(ImVec2(1, 1));
    ImGui::EndChild();
}

void people_notice(App& app, bool enabled, PeopleIntent& intent, const theme::Palette& p) {
    const char* title = enabled ? "No faces yet" : "Grouping people is off";
    const char* text = enabled ? "Faces are found and compared on this computer only."
                               : "It is off unless you switch it on. It finds faces and groups photos of the same "
                                 "person, on this computer only.";
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = ImGui::GetContentRegionAvail().x;
    const ImVec2 tsize = text_size(Family::SemiBold, 14, title);
    // The card is as wide as its longer text unless the window is narrower. With a text of 400,
    // 300 available and margins of 20, the inner width is 260. The minimum of 1 matters because a
    // wrap width of 0 would switch wrapping off.
    const float inner = std::max(1.0f, std::min(std::max(tsize.x, text_size(Family::Proportional, 12, text).x),
                                                avail - 2 * kNoticeMargin));
    const ImVec2 xsize = text_size(Family::Proportional, 12, text, inner);
    const float w = inner + 2 * kNoticeMargin;
    // The terms match the moves of y below: a 32 px icon, 8 px, the title, 4 px and the wrapped
    // text.
    const float h = 2 * kNoticeMargin + 32 + 8 + tsize.y + 4 + xsize.y;
    const float left = start.x + std::round((avail - w) / 2);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    card_frame(painter, ImVec2(left, start.y), ImVec2(left + w, start.y + h), p.panel, p.line, theme::Metrics::radius_card);
    const float mid = left + w / 2;
    float y = start.y + kNoticeMargin;
    icons::paint_icon(painter, ImVec2(mid - 16, y), ImVec2(mid + 16, y + 32), Icon::People, p.text_muted);
    y += 32 + 8;
    text_at(ImVec2(std::round(mid - tsize.x / 2), y), Family::SemiBold, 14, title, p.text);
    y += tsize.y + 4;
    text_at(ImVec2(std::round(mid - xsize.x / 2), y), Family::Proportional, 12, text, p.text_dim, inner);

    // While a job runs with grouping on there is nothing to offer, and the small item below claims
    // the card's height instead of a button.
    const bool offer = !enabled || !app.people_state.job;
    if (offer) {
        const char* label = enabled ? "Look for faces" : "Turn it on";
        const ImVec2 bs = widgets::icon_text_button_size(Icon::None, label);
        ImGui::SetCursorScreenPos(ImVec2(std::round(mid - bs.x / 2), start.y + h + kGap));
        if (widgets::icon_text_button(Icon::None, label, p).clicked) {
            if (enabled) intent.look_for_faces = true;
            else intent.set_enabled = true;
        }
    } else {
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + h));
        ImGui::Dummy(ImVec2(1, 1));
    }
}

void person_card(gui::Gui& gui, App& app, const catalog::PersonEntry& person, PeopleIntent& intent,
                 const theme::Palette& p) {
    PeopleState& st = app.people_state;
    const std::int64_t id = person.id;
    // The id's bytes serve as the widget scope, so equal labels on different cards do not clash
    // and a field stays with its person when the cards change order.
    ImGui::PushID(reinterpret_cast<const char*>(&id), reinterpret_cast<const char*>(&id) + sizeof id);
    // Only cards that are really laid out are recorded; people_ready waits for their covers.
    st.shown.push_back(id);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float fh = ImGui::GetFrameHeight();
    card_frame(ImGui::GetWindowDrawList(), o, ImVec2(o.x + kCardWidth, o.y + card_height()), p.panel, p.border,
               theme::Metrics::radius_card);
    float y = o.y + kCardMargin;

    ImGui::SetCursorScreenPos(ImVec2(o.x + std::round((kCardWidth - fh) / 2), y));
    bool ticked = st.selected.contains(id);
    if (ImGui::Checkbox("##join", &ticked)) {
        if (ticked) st.selected.insert(id);
        else st.selected.erase(id);
    }
    gui::hover_text("Select to join with another person");
    y += fh + kCardSpacing;

    ImGui::SetCursorScreenPos(ImVec2(o.x + (kCardWidth - kFaceSide) / 2, y));
    const gui::Response face_square = gui::allocate_exact("face", ImVec2(kFaceSide, kFaceSide));
    person_face(gui, app, person, face_square.min, p);
    y += kFaceSide + kCardSpacing;

    ImGui::SetCursorScreenPos(ImVec2(o.x + kCardMargin, y));
    ImGui::SetNextItemWidth(kNameWidth);
    // The stored name seeds the field only when there is no entry yet. Later frames keep what has
    // been typed.
    std::string& name = st.names.try_emplace(id, person.name).first->second;
    theme::want_glyphs(name);
    ImGui::InputTextWithHint("##name", "Add a name", &name);
    // True in the one frame in which the field loses focus, so a rename is asked for once and not
    // at each key. Text that differs only by outer spaces asks for nothing, while a cleared field
    // asks for an empty name.
    if (ImGui::IsItemDeactivated()) {
        std::string stored = trimmed(name);
        if (stored != person.name) intent.rename = {id, std::move(stored)};
    }
    y += fh + kCardSpacing;

    const std::string photos = fmt::format("{} photo{}", person.count, person.count == 1 ? "" : "s");
    const ImVec2 ls = text_size(Family::Proportional, 11, photos);
    ImGui::SetCursorScreenPos(ImVec2(o.x + std::round((kCardWidth - ls.x) / 2), y));
    const gui::Response count = gui::allocate_exact("photos", ls);
    text_at(count.min, Family::Proportional, 11, photos, p.text_muted);
    if (face_square.clicked || count.clicked) intent.open_person = id;
    ImGui::PopID();
}

void people_view(gui::Gui& gui, App& app, const theme::Palette& p) {
    PeopleState& st = app.people_state;
    if (st.job) {
        // Messages arrive without any user input, so a new frame has to be requested for them to
        // be read.
        gui.repaint().after(kJobRepaint);
        // Empties the queue in one frame, so only the latest progress is shown. The condition is
        // tested again because a final message resets the job.
        while (st.job) {
            std::optional<PeopleMsg> msg = st.job->try_recv();
            if (!msg) break;
            if (const auto* progress = std::get_if<Progress>(&*msg)) {
                st.progress_done = progress->done;
                st.progress_total = progress->total;
                continue;
            }
            // Whatever is not progress ends the job. The message was moved out of the channel, so
            // it can still be read after the reset.
            st.job.reset();
            if (const auto* done = std::get_if<Done>(&*msg))
                app.status_text = fmt::format("Looked for faces in {} photos", done->count);
            else
                app.status_text = "Looking for faces failed: " + std::get<Failed>(*msg).text;
            // Runs after a failure too, since the job stores faces photo by photo and may have got
            // part of the way.
            app.refresh_people();
        }
    }
    const bool enabled = app.catalog.people_enabled();
    // With grouping on, a different number of name fields and people marks the list as stale; with
    // it off, any people left in the list do.
    if ((enabled && st.names.size() != st.people.size()) || (!enabled && !st.people.empty())) app.refresh_people();
    for (const catalog::PersonEntry& person : st.people) theme::want_glyphs(person.name);

    st.shown.clear();
    PeopleIntent intent;
    gui::central_panel(gui, views::kCanvasCenterId, {p.canvas, std::nullopt, {kMargin, kMargin}}, [&] {
        const PeopleGroups groups = split_people(st.people);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        people_header(app, groups, enabled, intent, p);
        ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + kHeaderHeight + kGap));
        if (enabled && !st.people.empty()) person_sections(gui, app, groups, intent, p);
        else people_notice(app, enabled, intent, p);
    });

    // The rename comes first, so the other actions of the same frame run after it. Opening a
    // person wins over going back to the grid.
    if (intent.rename) app.rename_person(intent.rename->first, intent.rename->second);
    if (intent.join) app.join_selected_people();
    if (intent.set_enabled) app.set_people_enabled(*intent.set_enabled);
    if (intent.look_for_faces) app.start_people_grouping();
    if (intent.open_person) app.open_person(*intent.open_person);
    else if (intent.back_to_grid) app.view = ViewMode::Library;
}

// True when each card of the last drawn frame has its final look, and also when no card was shown.
bool people_ready(const App& app) {
    const PeopleState& st = app.people_state;
    return std::ranges::all_of(st.shown, [&](std::int64_t id) {
        const auto cover = st.covers.find(id);
        // No entry means the cover has not been looked up yet, whereas an entry without a cover is
        // final: the icon stays and there is no picture to wait for.
        if (cover == st.covers.end()) return false;
        if (!cover->second) return true;
        const std::int64_t photo = cover->second->photo;
        return app.thumb_cache.textures.contains(photo) || app.thumb_cache.has_failed(photo);
    });
}

// Sends any number of Progress messages and then a single Done or Failed, unless the receiver has
// gone, in which case it just stops.
void grouping_job(const Sender<PeopleMsg>& tx, const std::filesystem::path& catalog_path,
                  const std::filesystem::path& models_dir) {
    auto cat = catalog::Catalog::open(catalog_path);
    if (!cat) {
        tx.send(Failed{cat.error().text()});
        return;
    }
    const ai::AiContext context = ai::AiContext::with_runtime(models_dir);
    const auto photos = cat->photos_to_scan_for_faces();
    const std::uint64_t total = photos.size();
    for (std::uint64_t done = 0; done < total; ++done) {
        // Switching grouping off withdraws the consent: nothing more is scanned or grouped.
        if (!cat->people_enabled()) {
            // Reports the photos passed so far: switched off before the fourth, this is Done{3},
            // which the view treats as a normal end.
            tx.send(Done{done});
            return;
        }
        // Nobody listens: the App is going.
        if (!tx.send(Progress{done, total})) return;
        const auto& [id, path] = photos[done];
        // Stays empty when a picture fails to open for a reason other than Io. The empty list is
        // still stored, unlike for the Io case below, which skips the storing.
        std::vector<catalog::FaceRecord> found;
        auto picture = codecs::open_picture(path, kDecodeSide);
        if (picture) {
            // A failure here ends the whole job and not just this photo. Results of earlier photos
            // are already stored.
            auto faces = ai::faces::find_faces(context, *picture, true);
            if (!faces) {
                tx.send(Failed{faces.error().message()});
                return;
            }
            found = std::move(*faces);
        } else if (picture.error().kind() == codecs::CodecError::Kind::Io) {
            // Not readable now (moved away, no access): left unmarked, so a later job tries again.
            continue;
        }
        if (auto stored = cat->store_faces(id, found); !stored) {
            tx.send(Failed{stored.error().text()});
            return;
        }
    }
    // Checked once more because the switch may have changed during the last photo, and because
    // with no photos to scan the loop never checked it.
    if (!cat->people_enabled()) {
        tx.send(Done{total});
        return;
    }
    // Grouping runs once after the scan, even if there was nothing new to scan. The total it
    // reports includes photos skipped as unreadable.
    if (auto grouped = catalog::faces::cluster_faces(*cat); !grouped) tx.send(Failed{grouped.error().text()});
    else tx.send(Done{total});
}

}  // namespace vantorel::ui::views::people_ui
