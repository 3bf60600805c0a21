/*
 * Draws the preset panel and carries out what is chosen in it: saving, searching, applying,
 * favoriting, deleting and exporting presets. One flat list of rows is built per frame from the
 * user's presets and the built-in looks, and the filter, the suggestions and the sections refer to
 * it by index. A row only reports a hover and a chosen action; the action runs once the list is
 * drawn, because rows point at recipes inside the user's presets. The hover preview is updated
 * last and shows in the status row from the next frame.
 */
#include "vantorel/ui/views/edit/presets_panel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;
using Kind = PanelAction::Kind;

// The row's frame: its corner, margins left and right and at the top and bottom, in points.
constexpr float kRowRadius = 4, kRowMarginX = 8, kRowMarginY = 6;
// Between rows, between a row's buttons.
constexpr float kRowGap = 4, kButtonGap = 2;
constexpr float kRowIcon = 11;

// The panel sets the vertical item spacing to 0 while its parts are drawn, so the gap is exactly
// `points`.
void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

bool contains(std::span<const std::string> ids, std::string_view id) { return std::ranges::find(ids, id) != ids.end(); }

// The two lines at the left of a row.
float name_height() { return theme::measure(TextStyle::CardTitle, "Ag").y; }
// Measured on a fixed text with an ascender and a descender, so the height does not vary with the
// preset's own text.
float group_height() { return theme::measure(TextStyle::Caption, "Ag").y; }

// A theme button that is drawn in the disabled look and never clicks while `enabled` is false.
bool enabled_button(std::string_view text, bool enabled, const Palette& p) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = widgets::theme_button(text, false, p).clicked;
    ImGui::EndDisabled();
    // The second test holds even where the button's own hit test pays no heed to ImGui's disabled
    // state.
    return clicked && enabled;
}

// ---- The parts of the panel, top to bottom ----

void import_button(App& app, const Palette& p) {
    if (widgets::theme_button(kImportPresetsButton, false, p).clicked) app.import_preset_files();
}

void save_row(App& app, const Palette& p) {
    theme::want_glyphs(app.new_preset_name);
    // The width stays at 1 or more because ImGui reads 0 as its default width and a negative value
    // as a distance from the right edge.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kSaveButtonRoom, 1.0f));
    ImGui::InputTextWithHint("##preset-name", kPresetNameHint, &app.new_preset_name);
    ImGui::SameLine();
    // Saving needs an edited recipe and a name with more than white space in it.
    const bool enabled = app.recipe.is_edited() && !trim_unicode(app.new_preset_name).empty();
    const bool clicked = enabled_button("Save", enabled, p);
    gui::hover_text(kSavePresetHint);
    if (!clicked) return;
    std::vector<UserPreset>& user = app.user_presets();
    UserPreset preset = UserPreset::from_recipe(app.new_preset_name, kMyPresets, app.recipe, user);
    // The text has to be made before the next line moves the preset, name included, into the list.
    app.status_text = fmt::format("Saved preset \u201c{}\u201d", preset.name);
    user.push_back(std::move(preset));
    app.save_user_presets();
    app.new_preset_name.clear();
}

void search_field(App& app) {
    theme::want_glyphs(app.preset_search);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    ImGui::InputTextWithHint("##preset-search", kPresetSearchHint, &app.preset_search);
}

void category_chips(App& app, std::span<const std::string_view> categories, const Palette& p) {
    gui::WrappingRow row(ImVec2(4, 4));
    // The click is kept until the loop is over, so one frame's chips are all drawn against the
    // same category.
    std::optional<std::string_view> clicked;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const std::string_view c = categories[i];
        theme::want_glyphs(c);
        row.place(widgets::theme_button_size(c));
        // An empty category stands for the first chip, the one for all presets.
        const bool selected = c == app.preset_category || (i == 0 && app.preset_category.empty());
        ImGui::PushID(static_cast<int>(i));
        if (widgets::theme_button(c, selected, p).clicked) clicked = c;
        ImGui::PopID();
    }
    row.end();
    // The chip for all presets is stored as an empty string, which preset_passes() takes as no
    // limit on the category.
    if (clicked) app.preset_category = *clicked == kAllPresets ? std::string() : std::string(*clicked);
}

void strength_slider(App& app) {
    // A strength that was never set counts as full; app.preset_strength is written only once the
    // slider moves.
    double strength = app.preset_strength.value_or(kPresetStrengthFull);
    const double low = kPresetStrengthMin, high = kPresetStrengthMax;
    // ImGui puts a slider's label to the right of its track, so the label's width is taken off to
    // keep both within the panel.
    const float label = ImGui::CalcTextSize("Strength").x + ImGui::GetStyle().ItemInnerSpacing.x;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - label, 1.0f));
    if (!ImGui::SliderScalar("Strength", ImGuiDataType_Double, &strength, &low, &high, "%.0f %%",
                             ImGuiSliderFlags_AlwaysClamp))
        return;
    app.preset_strength = strength;
    // From here on a preset is still in effect. It is applied again on the recipe from before it,
    // so that going from 100 to 50 gives the look at 50 and not a second layer over the first.
    if (!app.last_preset_is_current()) return;
    // The copy keeps the name valid through the call even if last_preset is replaced there.
    const std::string name = app.last_preset->name;
    app.preset_recipe_copies += 2;  // the applied look and the recipe before it
    app.apply_preset_to_base(name, app.last_preset->preset, app.last_preset->before);
}

void status_row(App& app, const Palette& p) {
    const bool current = app.last_preset_is_current();
    const std::string text = preset_status_text(app);
    theme::want_glyphs(text);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 button = widgets::theme_button_size("Remove");
    // The text gets what the button and a gap of 6 leave over and is elided to that, so the two
    // never overlap in a panel wide enough for the button.
    const float room = ImGui::GetContentRegionAvail().x - button.x - 6;
    const std::string shown = gui::elide(TextStyle::Fine, text, std::max(room, 1.0f));
    const ImVec2 m = theme::measure(TextStyle::Fine, shown);
    const float height = std::max(button.y, m.y);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + std::round((height - m.y) / 2)),
                     TextStyle::Fine, shown, p.text_muted);
    gui::RightToLeft right;
    right.place(button.x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + std::round((height - button.y) / 2)));
    const bool removed = enabled_button("Remove", current, p);
    // The text is drawn without an item and the button sits off to the right. Going back to the
    // start and claiming the full height makes the next part begin below the whole row.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(0, height));
    if (!removed || !app.last_preset_is_current()) return;
    // The recipe is taken back before reset() destroys the saved copy, and edit_changed() comes
    // last so that it finds the restored recipe.
    app.recipe = app.last_preset->before;
    app.last_preset.reset();
    app.edit_changed(kPresetRemoved);
}

// The list: the filtered rows, or the suggested rows and the sections. Fills the hovered row and
// the first action chosen.
struct ListOutcome {
    // The hover carries the row's recipe pointer, so it is good only while the user's presets stay
    // unchanged. The action holds copies and has no such limit.
    std::optional<HoverPreset> hover;
    std::optional<PanelAction> action;
};

ListOutcome preset_list(App& app, std::span<const std::string> suggested, const Palette& p) {
    ListOutcome out;
    const std::span<const UserPreset> user = app.user_presets();
    const std::span<const std::string> favorites = app.preset_favorites();
    // The indices used below, by the filter, the suggestions and the sections, all count into this
    // one list.
    const std::vector<PresetRow> rows = preset_rows(user, presets::builtin());
    const PresetFilter filter = preset_filter(app.preset_category, app.preset_search);
    const auto draw = [&](std::size_t i, bool suggested_row) {
        const PresetRow& row = rows[i];
        if (row.is_user) {
            theme::want_glyphs(row.name);
            theme::want_glyphs(row.group);
        }
        ImGui::PushID(static_cast<int>(i));
        // A suggested look is drawn a second time under its section with the same index; the extra
        // ID keeps the buttons of the two rows apart.
        if (suggested_row) ImGui::PushID("suggested");
        RowOutcome o = preset_row_ui(row, suggested_row, contains(favorites, row.id), p);
        if (suggested_row) ImGui::PopID();
        ImGui::PopID();
        space(kRowGap);
        // If two rows report a hover the later one counts, whereas the first action chosen is
        // kept.
        if (o.hovered) out.hover = HoverPreset{std::string(row.id), std::string(row.name), row.recipe};
        if (o.action && !out.action) out.action = std::move(o.action);
    };

    // A filtered list is flat: neither suggestions nor headings are drawn, and a text stands in
    // when no row passes.
    if (filter.on()) {
        bool any = false;
        for (std::size_t i = preset_rows_next(rows, 0, filter, favorites); i < rows.size();
             i = preset_rows_next(rows, i + 1, filter, favorites)) {
            draw(i, false);
            any = true;
        }
        if (!any) widgets::label(no_rows_text(filter), TextStyle::Small, p.text_muted, 0.0f);
        return out;
    }
    for (const std::size_t i : suggested_rows(rows, suggested)) draw(i, true);
    for (const PresetSection& section : preset_sections(rows, preset_categories(user))) {
        theme::want_glyphs(section.heading);
        widgets::label(section.heading, TextStyle::Overline, p.text_muted);
        space(6);
        for (const std::size_t i : section.rows) draw(i, false);
        space(6);
    }
    return out;
}

void export_preset(App& app, const PanelAction& a) {
    auto chosen = dialogs::save_file(preset_file_name(a.name), std::nullopt, dialogs::Filter{"Vantorel preset", {"vpreset"}});
    if (!chosen) {
        app.status_text = chosen.error();
        return;
    }
    // A dialog that ends without an error and without a path leaves the status text as it was.
    if (!*chosen) return;
    app.status_text = export_preset_file(**chosen, a.name, a.group, a.recipe);
}

void run_action(App& app, PanelAction a) {
    switch (a.kind) {
        case Kind::Apply: app.apply_preset(a.name, a.recipe); break;
        case Kind::Delete:
            // Rows into app.user_presets() dangle after this, which is why it must not run while
            // the list is being drawn.
            std::erase_if(app.user_presets(), [&](const UserPreset& u) { return u.id == a.id; });
            app.save_user_presets();
            break;
        case Kind::ToggleFavorite: {
            std::vector<std::string>& favorites = app.preset_favorites();
            // The id's presence in the list is the whole state of a favorite, so toggling is
            // either erasing it or appending it.
            if (contains(favorites, a.id)) std::erase(favorites, a.id);
            else favorites.push_back(a.id);
            app.save_preset_favorites();
            break;
        }
        case Kind::Export: export_preset(app, a); break;
    }
}

// The preview follows the row under the pointer; it is made only when its key changes.
void update_hover_preview(App& app, const std::optional<HoverPreset>& hover) {
    if (!hover || !app.open_photo_id || ImGui::IsAnyMouseDown()) {
        // The picture is marked dirty only if there was a preview to drop; otherwise a panel
        // without a hover would ask for a new picture in each frame.
        if (app.preset_preview) {
            app.preset_preview.reset();
            app.preview_dirty = true;
        }
        return;
    }
    const double strength = app.preset_strength.value_or(kPresetStrengthFull);
    std::string key = preset_preview_key(*app.open_photo_id, hover->id, strength);
    // With the same photo, row and strength the preview is kept, which spares the recipe copies
    // and the merge while the pointer rests on a row.
    if (app.preset_preview && app.preset_preview->key == key) return;
    // While a preset is in effect the preview starts from the recipe before it, so it shows this
    // look in place of the last one, not on top of it.
    const Recipe& base = app.last_preset_is_current() ? app.last_preset->before : app.recipe;
    app.preset_recipe_copies += 2;  // the base's merge and the look with fresh ids
    app.preset_preview = PresetPreview{std::move(key), hover->name,
                                       apply_preset(base, recipe_with_fresh_ids(*hover->recipe), strength)};
    app.preview_dirty = true;
}

}  // namespace

// ---- Rows, categories and the filter ----

std::vector<PresetRow> preset_rows(std::span<const UserPreset> user, std::span<const BuiltinPreset> looks) {
    std::vector<PresetRow> rows;
    rows.reserve(user.size() + looks.size());
    // User presets come first. The rows hold pointers to the recipes, so both sources must outlive
    // them and the user's list must not grow or shrink meanwhile.
    for (const UserPreset& u : user) rows.push_back({u.id, u.name, u.category, &u.recipe, true});
    for (const BuiltinPreset& b : looks) rows.push_back({b.id, b.name, b.group, &b.recipe, false});
    return rows;
}

std::vector<std::string_view> preset_categories(std::span<const UserPreset> user) {
    // These two must stay first, since preset_sections() skips them by position. User categories
    // follow in the order they first occur, so B, A, B adds B and A, and the built-in groups come
    // last. The user categories are views into the presets.
    std::vector<std::string_view> list{kAllPresets, kFavorites};
    for (const UserPreset& u : user)
        if (std::ranges::find(list, u.category) == list.end()) list.push_back(u.category);
    list.insert(list.end(), std::begin(kBuiltinGroups), std::end(kBuiltinGroups));
    return list;
}

PresetFilter preset_filter(std::string_view category, std::string_view search) {
    // The search is trimmed and lowered once here, and preset_passes() counts on that. The
    // category stays as it is, since it is compared exactly.
    return {std::string(category), unicode_lower(trim_unicode(search))};
}

bool preset_passes(const PresetRow& row, const PresetFilter& filter, std::span<const std::string> favorites) {
    // The favorites category lets rows through by id, from the user's presets and the built-in
    // looks alike; any other category has to equal the row's group.
    const bool category = filter.category.empty() || (filter.category == kFavorites && contains(favorites, row.id)) ||
                          row.group == filter.category;
    if (!category) return false;
    if (filter.search.empty()) return true;
    std::string text;
    text.reserve(row.name.size() + 1 + row.group.size());
    // Joining name and group lets one search reach across both: "Soft Fade" in group "Film"
    // becomes "soft fade film", which "fade film" finds.
    text.append(row.name).append(" ").append(row.group);
    return unicode_lower(text).find(filter.search) != std::string::npos;
}

std::size_t preset_rows_next(std::span<const PresetRow> rows, std::size_t from, const PresetFilter& filter,
                             std::span<const std::string> favorites) {
    // The search starts at `from` itself, so a caller goes on with the last hit plus 1. The row
    // count as the result means that no further row passes.
    for (std::size_t i = from; i < rows.size(); ++i)
        if (preset_passes(rows[i], filter, favorites)) return i;
    return rows.size();
}

std::string_view no_rows_text(const PresetFilter& filter) {
    // The text about missing favorites is right only without a search; with one, favorites may
    // exist and merely not match.
    return filter.category == kFavorites && filter.search.empty() ? kNoFavorites : kNoPresetFound;
}

std::vector<PresetSection> preset_sections(std::span<const PresetRow> rows, std::span<const std::string_view> categories) {
    std::vector<PresetSection> sections;
    // Starts at 2 to pass over the entries for all presets and for favorites, which are no groups
    // of their own. Categories without rows get no section, and rows keep their list order.
    for (std::size_t c = 2; c < categories.size(); ++c) {
        PresetSection section{categories[c], {}};
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].group == categories[c]) section.rows.push_back(i);
        if (!section.rows.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

std::vector<std::size_t> suggested_rows(std::span<const PresetRow> rows, std::span<const std::string> ids) {
    std::vector<std::size_t> out;
    // The result follows the order of `ids`, not of the rows. An id without a built-in row is
    // skipped, and a user preset is passed over even if its id matches.
    for (const std::string& id : ids) {
        auto it = std::ranges::find_if(rows, [&](const PresetRow& r) { return !r.is_user && r.id == id; });
        if (it != rows.end()) out.push_back(static_cast<std::size_t>(it - rows.begin()));
    }
    return out;
}

// ---- A row ----

bool clickable_row(icons::Icon icon, bool selected, std::string_view hover, const Palette& p) {
    const bool clicked = widgets::icon_button(icon, kRowIcon, p.text_muted, selected, p.accent, p.hover).clicked;
    gui::hover_text(hover);
    return clicked;
}

float preset_row_height() {
    // The taller of the two text lines and the button decides. Lines of 16 and 12 beside a button
    // of 24 give 28, and with both margins 40.
    const float inner = std::max(name_height() + group_height(), widgets::theme_button_size("Apply").y);
    return kRowMarginY + inner + kRowMarginY;
}

RowOutcome preset_row_ui(const PresetRow& row, bool suggested, bool favorite, const Palette& p) {
    RowOutcome out;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = preset_row_height();
    const ImVec2 max(min.x + width, min.y + height);
    // Rows scrolled out of sight take their place and nothing else.
    if (!ImGui::IsRectVisible(min, max)) {
        ImGui::Dummy(ImVec2(width, height));
        return out;
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    widgets::frame(list, min, max, suggested ? p.accent_soft : p.surface, suggested ? p.accent_line : p.border,
                   kRowRadius);

    // The buttons from the right edge leftwards, centred on the row.
    const float middle = min.y + height / 2;
    float right = max.x - kRowMarginX;
    // Each call takes the next slot to the left: with the edge at 300, a button 20 wide starts at
    // 280 and the edge moves on to 278. The buttons are therefore coded in the reverse of their
    // order on screen.
    const auto place = [&](ImVec2 size) {
        right -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(right, std::round(middle - size.y / 2)));
        right -= kButtonGap;
    };
    const ImVec2 icon = widgets::icon_button_size(kRowIcon);
    const auto choose = [&](Kind kind, bool with_recipe) {
        PanelAction a{kind, std::string(row.id), std::string(row.name), std::string(row.group), {}};
        // Only applying and exporting read the recipe, so only they pay for the copy; deleting and
        // favoriting go by id. presets_panel_ui() counts the copies by the same two kinds.
        if (with_recipe) a.recipe = *row.recipe;
        out.action = std::move(a);
    };
    if (row.is_user) {
        place(icon);
        if (clickable_row(icons::Icon::Cross, false, "Delete preset", p)) choose(Kind::Delete, false);
    }
    place(icon);
    if (clickable_row(icons::Icon::Export, false, "Export as a .vpreset file", p)) choose(Kind::Export, true);
    place(icon);
    if (clickable_row(favorite ? icons::Icon::StarFilled : icons::Icon::StarEmpty, favorite,
                      favorite ? "Remove from favorites" : "Add to favorites", p))
        choose(Kind::ToggleFavorite, false);
    right -= 2;
    place(widgets::theme_button_size("Apply"));
    if (widgets::theme_button("Apply", false, p).clicked) choose(Kind::Apply, true);

    // The name and the group, top-down at the left.
    const float left = min.x + kRowMarginX;
    // The edge already lies one button gap left of "Apply", so the text ends 6 points before the
    // button.
    const float room = std::max(right - 4 - left, 1.0f);
    const float top = std::round(middle - (name_height() + group_height()) / 2);
    theme::draw_text(list, ImVec2(left, top), TextStyle::CardTitle, gui::elide(TextStyle::CardTitle, row.name, room),
                     p.text);
    const std::string group = suggested ? fmt::format("Fits this photo \u00b7 {}", row.group) : std::string(row.group);
    theme::draw_text(list, ImVec2(left, top + name_height()), TextStyle::Caption,
                     gui::elide(TextStyle::Caption, group, room), p.text_muted);

    // The rectangle is tested and not an item, so the hover holds over the buttons and the texts
    // alike. The window test keeps a popup lying over the row from counting as a hover on it.
    out.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                  ImGui::IsMouseHoveringRect(min, max);
    // Placing the buttons moved the cursor about; the row claims its full rectangle so that the
    // next one starts right below it.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(ImVec2(width, height));
    return out;
}

// ---- Texts and the export ----

std::string preset_status_text(const App& app) {
    // A preview takes precedence over the applied preset, as it is what the picture shows at that
    // moment.
    if (app.preset_preview) return "Preview: " + app.preset_preview->name;
    if (app.last_preset_is_current()) return "Applied: " + app.last_preset->name;
    return kPointAtPreset;
}

std::string preset_preview_key(std::int64_t photo, std::string_view id, double strength) {
    // Photo 7, id "soft" and strength 62.5 give "7:soft:62.5"; a change in one of the three makes
    // a new preview.
    return fmt::format("{}:{}:{}", photo, id, strength);
}

std::string preset_file_name(std::string_view name) {
    std::string out(name);
    // Path separators and control characters become underscores, so "Day/Night" gives
    // "Day_Night.vpreset". The cast keeps the bytes of UTF-8 letters, which may be negative as
    // char, from passing for control characters.
    for (char& c : out)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return out + ".vpreset";
}

std::string export_preset_file(const std::filesystem::path& path, std::string_view name, std::string_view group,
                               const Recipe& recipe) {
    // The file format takes a list of presets, so a single one is wrapped in an array.
    const preset_file::Preset one[] = {{std::string(name), std::string(group), recipe}};
    auto written = files::write_atomically(path, preset_file::to_json(one));
    // Success and failure both come back as a text for the status line; the caller gets no other
    // sign of which it was.
    if (!written) return fmt::format("The preset file could not be saved: {}", written.error());
    return fmt::format("Preset file saved: {}", path.string());
}

// ---- The panel ----

void presets_panel_ui(App& app, const Palette& p) {
    // The spaces between the parts are the ones given here; between the slider and the status row,
    // where none is given, the theme's own.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing.x, 0));
    import_button(app, p);
    space(6);
    // Saving comes before the chips and the list, so a new preset has its category and its row in
    // the same frame, and the list's growth cannot upset rows already built.
    save_row(app, p);
    space(6);
    search_field(app);
    space(4);
    category_chips(app, preset_categories(app.user_presets()), p);
    space(6);
    strength_slider(app);
    space(spacing.y);
    status_row(app, p);
    space(8);
    // The looks are worked out and their face check started only while the list is unfiltered.
    const std::vector<std::string> suggested =
        preset_filter(app.preset_category, app.preset_search).on() ? std::vector<std::string>() : app.suggested_looks();
    ListOutcome listed = preset_list(app, suggested, p);
    ImGui::PopStyleVar();
    if (listed.action) {
        if (listed.action->kind == Kind::Apply || listed.action->kind == Kind::Export) ++app.preset_recipe_copies;
        // A deleted user preset takes its row's recipe with it.
        if (listed.action->kind == Kind::Delete) listed.hover.reset();
        // The rows are no longer in use here, so the action may change the user's presets and the
        // favorites.
        run_action(app, std::move(*listed.action));
    }
    // Coming after the action, the preview is based on the recipe and the last preset as the
    // action left them.
    update_hover_preview(app, listed.hover);
}

}  // namespace vantorel::ui::views
