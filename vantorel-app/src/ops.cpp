#include "vantorel/app/ops.hpp"

#include <algorithm>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export_queue.hpp"
#include "vantorel/ui/xmp_embed.hpp"

namespace vantorel::app {

std::expected<void, std::string> apply_tool_params(Recipe& recipe, std::string_view tool, const json::Object& params) {
    if (vantorel::tools::find(tool) == nullptr) return std::unexpected("unknown tool \"" + std::string(tool) + "\"");
    auto target = std::ranges::find_if(recipe.edits, [&](const Edit& e) { return e.tool == tool && !e.mask; });
    if (target == recipe.edits.end()) {
        recipe.edits.push_back(Edit::new_(tool, params, recipe));
        return {};
    }
    json::Object merged = target->params;
    for (const auto& [key, value] : params) merged.insert_or_assign(key, value);
    target->params = vantorel::tools::clamp_params(tool, merged);
    target->enabled = true;
    return {};
}

std::filesystem::path resolved_path(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (!ec) return canonical;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute;
}

std::vector<std::filesystem::path> import_candidates(const std::filesystem::path& root) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) return {root};
    std::vector<std::filesystem::path> files;
    std::filesystem::recursive_directory_iterator walk(root, std::filesystem::directory_options::skip_permission_denied,
                                                       ec);
    if (!ec)
        while (auto file = catalog::next_picture_file(walk)) files.push_back(std::move(*file));
    return files;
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
    auto engine = engine::Engine::new_headless();
    if (!engine) return std::unexpected(engine.error().message());
    ai::init_onnx_runtime();
    const ai::AiContext context = ai::AiContext::with_runtime(models);
    const auto assets = codecs::assets::scan_library();
    const ExportOptions photo_options = ui::export_queue::export_options_for_photo(options, *photo);
    const std::atomic<bool> cancel{false};
    auto written = ui::export_queue::render_photo_to_file(*engine, photo->path, *recipe, output, photo_options, context,
                                                          assets, false, cancel, collision);
    if (!written) return std::unexpected(written.error());
    std::optional<std::string> packet;
    if (options.keep_metadata && !options.copyright_only) packet = ui::xmp_packet_for_photo(cat, id);
    ui::xmp_embed::embed_into_file(*written, packet);
    return written;
}

}  // namespace vantorel::app

namespace vantorel::app::tools {

json::Value list_presets() {
    json::Array list;
    for (const BuiltinPreset& p : presets::builtin()) {
        json::Array sets;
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
