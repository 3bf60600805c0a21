#pragma once

// The recipes of batch work (print, export): the open photo's from the editor, which holds its
// freshest edits, every other photo's from the catalog. The builders walk their input from the
// front and yield one entry per call; ids not in the photo list are skipped.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

// What the builders read of the App, with the photo list indexed by id once.
struct BatchSource {
    BatchSource(const std::vector<catalog::PhotoRecord>& photos, catalog::Catalog& catalog,
                std::optional<std::int64_t> open_photo, const Recipe& open_recipe);

    // The listed row of the id; null when it is not listed.
    const catalog::PhotoRecord* listed(std::int64_t id) const;

    const std::vector<catalog::PhotoRecord>& photos;
    catalog::Catalog& catalog;
    std::optional<std::int64_t> open_photo;
    const Recipe& open_recipe;

private:
    std::unordered_map<std::int64_t, const catalog::PhotoRecord*> by_id_;
};

// The photo's recipe for batch work: a copy of the open recipe for the open photo (unsaved changes
// included), else the stored one (the default when it has none); the catalog's error when the
// stored one cannot be read.
catalog::Result<Recipe> batch_recipe(const BatchSource& source, std::int64_t photo);

// "The edits of {name} could not be read: {error}".
std::string unreadable_edits_text(std::string_view name, const catalog::CatalogError& error);

// Width over height of the photo as the geometry crops and turns it; sides stored as 0 count as 1.
float cropped_aspect(std::uint32_t width, std::uint32_t height, const Geometry& geometry);

// One entry of the Print window's list.
struct PrintListEntry {
    std::string name;  // the photo's file name
    std::int64_t photo = 0;
    float aspect = 1;  // width over height as cropped
    bool operator==(const PrintListEntry&) const = default;
};

// One picture handed to the print worker.
struct PrintJobEntry {
    std::string name;
    std::string path;
    Recipe recipe;
};

// One photo of an export job.
struct ExportJobItem {
    catalog::PhotoRecord record;
    Recipe recipe;
};

// The next listed id as a print-list entry. Only the aspect is needed, so a recipe that cannot be
// read counts as the default geometry.
std::optional<PrintListEntry> recipe_for_print_list_next(std::span<const std::int64_t>& ids,
                                                         const BatchSource& source);
// The print list of the ids, in their order.
std::vector<PrintListEntry> print_list(std::span<const std::int64_t> ids, const BatchSource& source);

// The next entry whose photo is listed, with its name, file and recipe; or, when its recipe cannot
// be read, the item's failure (nothing is to be written for it).
std::optional<std::expected<PrintJobEntry, std::string>> recipe_for_print_next(std::span<const PrintListEntry>& entries,
                                                                               const BatchSource& source);
// The next listed id with a copy of its row and its recipe, or the item's failure as above.
std::optional<std::expected<ExportJobItem, std::string>> recipe_for_export_next(std::span<const std::int64_t>& ids,
                                                                                const BatchSource& source);

}  // namespace vantorel::ui
