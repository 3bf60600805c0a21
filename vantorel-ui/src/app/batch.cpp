/*
 * Pairs photo ids with their catalog rows and recipes for printing and exporting. BatchSource
 * gathers the photo list, the catalog and the open photo's recipe; the "next" functions each take
 * ids or entries from the front of the caller's span and return one result, so a batch can be
 * worked through step by step. Photos that are no longer listed are passed over without a message.
 */
#include "vantorel/ui/app/batch.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace {

// Takes ids from the front until one is listed; its row, or null when none is left.
const catalog::PhotoRecord* next_listed(std::span<const std::int64_t>& ids, const BatchSource& source) {
    while (!ids.empty()) {
        const std::int64_t id = ids.front();
        // The span is the caller's own, so each id is used up once, whether it is listed or not.
        ids = ids.subspan(1);
        if (const catalog::PhotoRecord* row = source.listed(id)) return row;
    }
    return nullptr;
}

// A side of the cropped picture in whole pixels, at least 1.
double cropped_side(double fraction, std::uint32_t side) {
    // Half a side of 4001 pixels is 2000.5, which rounds away from zero to 2001; a fraction of 0
    // gives 1.
    const double pixels = std::round(fraction * side);
    return pixels >= 1 ? pixels : 1.0;  // NaN too
}

}  // namespace

// Keeps references to its arguments and pointers to the rows, so it must not outlive them, and the
// photo list must not change while it is in use.
BatchSource::BatchSource(const std::vector<catalog::PhotoRecord>& photos, catalog::Catalog& catalog,
                         std::optional<std::int64_t> open_photo, const Recipe& open_recipe)
    : photos(photos), catalog(catalog), open_photo(open_photo), open_recipe(open_recipe) {
    by_id_.reserve(photos.size());
    // The first row of an id, as a search of the list in order finds it.
    for (const catalog::PhotoRecord& p : photos) by_id_.emplace(p.id, &p);
}

const catalog::PhotoRecord* BatchSource::listed(std::int64_t id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : it->second;
}

catalog::Result<Recipe> batch_recipe(const BatchSource& source, std::int64_t photo) {
    // The open photo uses the recipe in memory, so the batch matches what is being edited rather
    // than what was last stored.
    if (source.open_photo == photo) return source.open_recipe;
    return source.catalog.load_recipe(photo);
}

std::string unreadable_edits_text(std::string_view name, const catalog::CatalogError& error) {
    return fmt::format("The edits of {} could not be read: {}", name, error.text());
}

float cropped_aspect(std::uint32_t width, std::uint32_t height, const Geometry& geometry) {
    std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
    // The crop fractions apply to the turned picture. A 6000 x 4000 photo turned once becomes 4000
    // x 6000, and a crop of half the width and the full height gives 2000 / 6000, about 0.33.
    if (geometry.quarter % 2 == 1) std::swap(w, h);
    const double out_w = cropped_side(geometry.crop[2], w), out_h = cropped_side(geometry.crop[3], h);
    return static_cast<float>(out_w / out_h);
}

std::optional<PrintListEntry> recipe_for_print_list_next(std::span<const std::int64_t>& ids,
                                                         const BatchSource& source) {
    const catalog::PhotoRecord* row = next_listed(ids, source);
    if (!row) return std::nullopt;
    auto recipe = batch_recipe(source, row->id);
    // A photo whose edits cannot be read stays in the list with the default geometry;
    // recipe_for_print_next reports the error when the job is built.
    const Geometry geometry = recipe ? recipe->geometry : Geometry{};
    return PrintListEntry{row->name, row->id, cropped_aspect(row->width, row->height, geometry)};
}

std::vector<PrintListEntry> print_list(std::span<const std::int64_t> ids, const BatchSource& source) {
    std::vector<PrintListEntry> list;
    while (auto entry = recipe_for_print_list_next(ids, source)) list.push_back(std::move(*entry));
    return list;
}

// An empty optional means the end of the batch, while an error concerns one photo only. The entry
// is already taken by then, so the caller can go on with the next.
std::optional<std::expected<PrintJobEntry, std::string>> recipe_for_print_next(std::span<const PrintListEntry>& entries,
                                                                               const BatchSource& source) {
    while (!entries.empty()) {
        const PrintListEntry& entry = entries.front();
        entries = entries.subspan(1);
        const catalog::PhotoRecord* row = source.listed(entry.photo);
        if (!row) continue;
        auto recipe = batch_recipe(source, row->id);
        if (!recipe) return std::unexpected(unreadable_edits_text(row->name, recipe.error()));
        return PrintJobEntry{row->name, row->path, std::move(*recipe)};
    }
    return std::nullopt;
}

std::optional<std::expected<ExportJobItem, std::string>> recipe_for_export_next(std::span<const std::int64_t>& ids,
                                                                                const BatchSource& source) {
    const catalog::PhotoRecord* row = next_listed(ids, source);
    if (!row) return std::nullopt;
    auto recipe = batch_recipe(source, row->id);
    if (!recipe) return std::unexpected(unreadable_edits_text(row->name, recipe.error()));
    return ExportJobItem{*row, std::move(*recipe)};
}

void App::open_print() {
    const std::vector<std::int64_t> ids = selected_ids();
    // The source is a temporary that lives for this one call, so its row pointers cannot outlast
    // the list they lead into.
    print_items = print_list(ids, BatchSource{photos, catalog, open_photo_id, recipe});
    print_page = 0;
    print_window_open = true;
}

}  // namespace vantorel::ui
