/*
 * Turns requests from callers such as the command line and agents into recipe edits, catalog
 * lookups and finished exports. Recipe edits are merged in memory, while stored recipes change
 * through the catalog's own function. An export reads the photo row and recipe first, then decodes
 * the source while the engine starts, and hands both results to the export queue's renderer.
 * Failures come back as text in std::expected, so callers needn't know the lower layers' error
 * types.
 */
#include "vantorel/app/ops.hpp"

#include <algorithm>
#include <cctype>
#include <future>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/export/xmp_embed.hpp"

namespace vantorel::app {

namespace {

bool is_jpeg_path(const std::filesystem::path& path) {
    // The extension runs from the last dot, so "a.b.JPG" gives ".jpg" and matches, while a file
    // named just ".jpg" has none. The lambda takes unsigned char because std::tolower is undefined
    // for negative values, which non-ASCII names can produce.
    std::string ext = path.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

std::expected<void, std::string> apply_tool_params(Recipe& recipe, std::string_view tool, const json::Object& params) {
    if (vantorel::tools::find(tool) == nullptr) return std::unexpected("unknown tool \"" + std::string(tool) + "\"");
    // Masked edits of the same tool are passed over, so global parameters never land in a local
    // adjustment. With no unmasked edit present, a new one is appended.
    auto target = std::ranges::find_if(recipe.edits, [&](const Edit& e) { return e.tool == tool && !e.mask; });
    if (target == recipe.edits.end()) {
        recipe.edits.push_back(Edit::new_(tool, params, recipe));
        return {};
    }
    // New values win over old ones and keys not mentioned survive: {a: 1, b: 2} changed by {b: 5}
    // becomes {a: 1, b: 5}. Clamping runs on the merged set, and the edit is switched on even if
    // it was disabled before.
    json::Object merged = target->params;
    for (const auto& [key, value] : params) merged.insert_or_assign(key, value);
    target->params = vantorel::tools::clamp_params(tool, merged);
    target->enabled = true;
    return {};
}

std::optional<BuiltinPreset> find_builtin_preset(std::string_view text) {
    if (const BuiltinPreset* p = presets::find_builtin(text)) return *p;
    return std::nullopt;
}

void apply_preset_to(Recipe& recipe, const Recipe& preset, double strength) {
    recipe = apply_preset(recipe, preset, strength);
}

std::expected<Recipe, std::string> change_recipe(catalog::Catalog& cat, std::int64_t id,
                                                 const catalog::Catalog::RecipeChange& change) {
    auto changed = cat.change_recipe(id, change);
    if (!changed) return std::unexpected(changed.error().text());
    return std::move(*changed);
}

std::expected<catalog::PhotoRecord, std::string> photo_by_id(catalog::Catalog& cat, std::int64_t id) {
    const std::int64_t ids[] = {id};
    auto rows = cat.photos_by_ids(ids);
    if (!rows) return std::unexpected(rows.error().text());
    // An unknown id gives an empty result rather than a catalog error, so it is turned into one
    // here before front() is used.
    if (rows->empty()) return std::unexpected("no photo with id " + std::to_string(id));
    return std::move(rows->front());
}

std::expected<std::filesystem::path, std::string> export_photo(catalog::Catalog& cat, std::int64_t id,
                                                               const std::filesystem::path& output,
                                                               const ExportOptions& options,
                                                               const std::filesystem::path& models,
                                                               ui::export_queue::Collision collision) {
    auto photo = photo_by_id(cat, id);
    if (!photo) return std::unexpected(photo.error());
    auto recipe = cat.load_recipe(id);
    if (!recipe) return std::unexpected(recipe.error().text());
    // A video's frames are read by the renderer; MP4 files take no XMP packet.
    const bool video = codecs::is_video_path(photo->path);
    // The decode runs while the engine starts (EGL, device, default texture).
    std::future<std::expected<codecs::Picture, std::string>> decoding;
    // The lambda reads photo by reference, so photo must outlive the task. It does on an early
    // return too: a future from std::async waits in its destructor, and decoding is destroyed
    // before photo.
    if (!video) decoding = std::async(std::launch::async, [&] { return ui::export_queue::decode_source(photo->path); });
    auto engine = engine::Engine::new_headless();
    // A JPEG goes to the GPU as its bytes: the half-float source they are drawn into is made while
    // it decodes, and the export's other inputs are read meanwhile.
    if (engine && !video && is_jpeg_path(photo->path)) engine->prepare_still(photo->width, photo->height);
    const ai::AiContext context = ai::AiContext::on_demand(models);
    const auto assets = codecs::assets::scan_library();
    ExportOptions photo_options = ui::export_queue::export_options_for_photo(options, *photo);
    if (!video && options.keep_metadata && !options.copyright_only) {
        // A packet that can't be built doesn't stop the export; the options then stay as they
        // were.
        if (auto packet = ui::xmp_packet_for_photo(cat, id)) photo_options.xmp_packet = std::move(*packet);
    }
    std::optional<std::expected<codecs::Picture, std::string>> picture;
    if (!video) picture = decoding.get();
    if (!engine) return std::unexpected(engine.error().message());
    const std::atomic<bool> cancel{false};
    // Command line and agents ask for H.264: nothing there chooses HEVC.
    auto written = ui::export_queue::render_photo_to_file(*engine, photo->path, *recipe, output, photo_options, context,
                                                          assets, false, cancel, collision, picture ? &*picture : nullptr);
    if (!written) return std::unexpected(written.error());
    return written;
}

}  // namespace vantorel::app

namespace vantorel::app::tools {

json::Value list_presets() {
    json::Array list;
    for (const BuiltinPreset& p : presets::builtin()) {
        json::Array sets;
        // One entry per edit in recipe order, so a tool used by two edits is listed twice.
        for (const Edit& e : p.recipe.edits) sets.emplace_back(e.tool);
        json::Object o;
        o.insert_or_assign("id", p.id);
        o.insert_or_assign("name", p.name);
        o.insert_or_assign("group", p.group);
        o.insert_or_assign("sets", std::move(sets));
        list.emplace_back(std::move(o));
    }
    return json::Value(std::move(list));
}

}  // namespace vantorel::app::tools
