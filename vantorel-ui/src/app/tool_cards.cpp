/*
 * Turns what a tool's card asks for into changes of the recipe. A tool is represented by its first
 * edit in the list, which first_edit_of looks up anew for each request, since an earlier one may
 * have added it.
 */
#include "vantorel/ui/app/tool_cards.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace vantorel::ui {

namespace {

std::size_t append_default_edit(App& app, const ToolSpec& spec) {
    app.recipe.edits.push_back(Edit::new_(spec.id, tools::default_params(spec.id), app.recipe));
    return app.recipe.edits.size() - 1;
}

}  // namespace

std::optional<std::size_t> first_edit_of(const std::vector<Edit>& edits, std::string_view tool) {
    const auto it = std::ranges::find(edits, tool, &Edit::tool);
    if (it == edits.end()) return std::nullopt;
    return static_cast<std::size_t>(it - edits.begin());
}

void run_tool_card_requests(App& app, const ToolSpec& spec, const ToolCardRequests& requests) {
    std::vector<Edit>& edits = app.recipe.edits;
    const std::string id(spec.id);
    if (requests.enable) {
        if (const auto edit = first_edit_of(edits, id)) {
            edits[*edit].enabled = *requests.enable;
        } else if (*requests.enable) {
            // Switching on a tool without an edit adds one with default parameters and opens its
            // section.
            append_default_edit(app, spec);
            app.open_tool_sections.insert(id);
        }
        app.edit_changed(spec.label);
    }
    if (requests.toggle_open) {
        // erase returns the number removed, so 0 means the section was closed and is now opened.
        if (!app.open_tool_sections.erase(id)) app.open_tool_sections.insert(id);
    }
    if (requests.mask) {
        const auto edit = first_edit_of(edits, id);
        // A mask needs an edit to belong to, so a missing one is appended first. The reference is
        // taken after that, as push_back may move the elements.
        const Edit& e = app.recipe.edits[edit ? *edit : append_default_edit(app, spec)];
        app.mask_target = MaskTarget{MaskTarget::Kind::Edit, e.id};
        if (e.mask && !e.mask->nodes.empty()) app.mask_part = e.mask->nodes.back().id;
        else app.mask_part.reset();
        app.edit.left_tab = 0;
        app.status_text = std::string(kMasksNowGoOn) + std::string(spec.label);
    }
    if (requests.reset) {
        if (const auto edit = first_edit_of(app.recipe.edits, id)) {
            // Only the first edit goes; a later one of the same tool stays and becomes the first.
            app.recipe.edits.erase(app.recipe.edits.begin() + static_cast<std::ptrdiff_t>(*edit));
            app.edit_changed("Reset " + std::string(spec.label));
        }
    }
}

void write_tool_params(App& app, const ToolSpec& spec, json::Object params) {
    std::vector<Edit>& edits = app.recipe.edits;
    if (const auto edit = first_edit_of(edits, spec.id)) {
        // The parameters are replaced as a whole, not merged, and a disabled edit is switched on.
        edits[*edit].params = std::move(params);
        edits[*edit].enabled = true;
    } else {
        edits.push_back(Edit::new_(spec.id, std::move(params), app.recipe));
    }
    app.edit_changed(spec.label);
}

}  // namespace vantorel::ui
