// Pretty JSON of the settings files.

#include "json/emitter.hpp"
#include "json/record_writer.hpp"
#include "vantorel/contract/settings.hpp"

namespace vantorel {

namespace {

using json::detail::TextEmitter;

// Writes one complete object, so it serves both as a whole document and as the value after the
// "opts" key of an export preset. The keys written here do not depend on the data: an empty
// optional is written as null under its key.
template <class E>
void emit_export_options(E& e, const ExportOptions& o) {
    e.begin_object();
    // The comma operator runs its left side first, so the key is out before its value; the same
    // pairing is used throughout this file.
    e.key("format"), e.str(name_of(o.format));
    e.key("bits"), e.uint(o.bits);
    e.key("quality"), e.uint(o.quality);
    e.key("space"), e.str(name_of(o.space));
    e.key("max_edge");
    if (o.max_edge)
        e.uint(*o.max_edge);
    else
        e.null();
    e.key("watermark"), e.boolean(o.watermark);
    e.key("keep_metadata"), e.boolean(o.keep_metadata);
    e.key("copyright_only"), e.boolean(o.copyright_only);
    e.key("sharpen_for_screen"), e.boolean(o.sharpen_for_screen);
    e.key("name_template"), e.str(o.name_template);
    e.key("watermark_text"), e.str(o.watermark_text);
    e.key("watermark_pos"), e.uint(o.watermark_pos);
    e.key("watermark_size"), e.uint(o.watermark_size);
    e.key("watermark_opacity"), e.uint(o.watermark_opacity);
    e.key("border");
    // The border is an object or null. Inside it the aspect is again a two-element array or null,
    // so a border without a fixed aspect still carries the key.
    if (o.border) {
        e.begin_object();
        e.key("width"), e.f32(o.border->width);
        e.key("color");
        e.begin_array();
        for (std::uint8_t c : o.border->color) e.uint(c);
        e.end_array();
        e.key("aspect");
        if (o.border->aspect) {
            e.begin_array();
            e.uint((*o.border->aspect)[0]);
            e.uint((*o.border->aspect)[1]);
            e.end_array();
        } else {
            e.null();
        }
        e.end_object();
    } else {
        e.null();
    }
    e.key("ai_enlarge");
    if (o.ai_enlarge)
        e.uint(*o.ai_enlarge);
    else
        e.null();
    e.key("hdr_gain_map"), e.boolean(o.hdr_gain_map);
    e.end_object();
}

// Writes one document with `emit(emitter)`.
template <class Emit>
std::string pretty(Emit&& emit) {
    // The string is declared before the emitter that writes into it, so it outlives the emitter.
    // The reserve is only a starting capacity; longer documents grow the string.
    std::string out;
    out.reserve(128);
    TextEmitter e(out, TextEmitter::Layout::Pretty);
    emit(e);
    return out;
}

// Items appear in span order, and an empty span still produces an array. The callback must emit
// exactly one value per item.
template <class T, class EmitItem>
std::string pretty_list(std::span<const T> items, EmitItem&& emit_item) {
    return pretty([&](TextEmitter& e) {
        e.begin_array();
        for (const T& item : items) emit_item(e, item);
        e.end_array();
    });
}

}  // namespace

// Same record walk as recipe_to_json; only the layout differs.
std::string recipe_to_pretty_json(const Recipe& recipe) {
    return pretty([&](TextEmitter& e) { json::detail::emit_recipe(e, recipe); });
}

std::string export_options_to_pretty_json(const ExportOptions& options) {
    return pretty([&](TextEmitter& e) { emit_export_options(e, options); });
}

std::string user_presets_to_pretty_json(std::span<const UserPreset> presets) {
    return pretty_list(presets, [](TextEmitter& e, const UserPreset& p) {
        e.begin_object();
        e.key("id"), e.str(p.id);
        e.key("name"), e.str(p.name);
        e.key("category"), e.str(p.category);
        // The recipe is nested through the shared emitter, so inside a preset it has the same
        // members as a recipe written alone.
        e.key("recipe"), json::detail::emit_recipe(e, p.recipe);
        e.end_object();
    });
}

std::string preset_favorites_to_pretty_json(std::span<const std::string> ids) {
    return pretty_list(ids, [](TextEmitter& e, const std::string& id) { e.str(id); });
}

std::string export_presets_to_pretty_json(std::span<const ExportPreset> presets) {
    return pretty_list(presets, [](TextEmitter& e, const ExportPreset& p) {
        e.begin_object();
        e.key("name"), e.str(p.name);
        e.key("opts"), emit_export_options(e, p.opts);
        e.end_object();
    });
}

std::string editors_to_pretty_json(std::span<const Editor> editors) {
    return pretty_list(editors, [](TextEmitter& e, const Editor& ed) {
        e.begin_object();
        e.key("name"), e.str(ed.name);
        e.key("path"), e.str(ed.path);
        e.key("bits"), e.uint(ed.bits);
        e.key("space"), e.str(name_of(ed.space));
        e.key("format"), e.str(name_of(ed.format));
        e.end_object();
    });
}

// The object is already a JSON tree, so it is handed to the emitter whole and no field names are
// fixed here.
std::string settings_map_to_pretty_json(const json::Object& settings) {
    return pretty([&](TextEmitter& e) { e.object(settings); });
}

}  // namespace vantorel
