// Export options read from JSON text: every missing member takes its default.

#include "settings_read.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/settings.hpp"

namespace vantorel {

using json::Result;
using json::detail::assign;
using json::detail::Field;
using json::detail::TextSource;
using json::detail::read_enum;
using json::detail::read_f32;
using json::detail::read_fixed;
using json::detail::read_optional;
using json::detail::read_record;
using json::detail::read_unsigned;

namespace {

// Ties the number type to its name in error texts, and gives a reader with a single parameter that
// can be passed on as read_u8<S> to read_fixed and read_optional.
template <class S>
Result<std::uint8_t> read_u8(S& s) {
    return read_unsigned<std::uint8_t>(s, "u8");
}
template <class S>
Result<std::uint32_t> read_u32(S& s) {
    return read_unsigned<std::uint32_t>(s, "u32");
}

// The order here sets the case numbers in read_border: width is 0, color is 1 and aspect takes the
// default branch.
constexpr std::array<Field, 3> kBorderFields{{{"width"}, {"color"}, {"aspect", true, true}}};

template <class S>
Result<ExportBorder> read_border(S& s) {
    return read_record<ExportBorder>(
        s, {"struct ExportBorder", "struct ExportBorder with 3 elements"}, kBorderFields,
        [](S& src, ExportBorder& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(read_f32(src), r.width);
                // The colour is a JSON array of three 8-bit numbers, each read by read_u8.
                case 1: return assign(read_fixed<std::uint8_t, 3>(src, "an array of length 3", read_u8<S>), r.color);
                default:
                    // The lambda turns the two-number array reader into a function of the source
                    // alone, which is the shape read_optional calls.
                    return assign(read_optional(src, [](S& x) {
                                      return read_fixed<std::uint32_t, 2>(x, "an array of length 2", read_u32<S>);
                                  }),
                                  r.aspect);
            }
        });
}

// Each entry's position is its case number in read_options: "border" is the fifteenth entry, so it
// is case 14. A new option needs an entry here, the array size, the count in the "with 17
// elements" text and a case of its own, and inserting one in the middle shifts the cases after it.
constexpr std::array<Field, 17> kOptionFields{{
    {"format", true}, {"bits", true}, {"quality", true}, {"space", true}, {"max_edge", true},
    {"watermark", true}, {"keep_metadata", true}, {"copyright_only", true}, {"sharpen_for_screen", true},
    {"name_template", true}, {"watermark_text", true}, {"watermark_pos", true}, {"watermark_size", true},
    {"watermark_opacity", true}, {"border", true}, {"ai_enlarge", true}, {"hdr_gain_map", true},
}};

// The reader shared by saved presets and by read_export_options_json, so a change to an option's
// type or default reaches both. Fields are assigned one by one into an ExportOptions, and one that
// is left out keeps the value it was built with.
template <class S>
Result<ExportOptions> read_options(S& s) {
    return read_record<ExportOptions>(
        s, {"struct ExportOptions", "struct ExportOptions with 17 elements"}, kOptionFields,
        [](S& src, ExportOptions& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(read_enum<ExportFormat>(src), r.format);
                case 1: return assign(read_u8(src), r.bits);
                case 2: return assign(read_u8(src), r.quality);
                case 3: return assign(read_enum<ColorSpace>(src), r.space);
                case 4: return assign(read_optional(src, read_u32<S>), r.max_edge);
                case 5: return assign(src.boolean(), r.watermark);
                case 6: return assign(src.boolean(), r.keep_metadata);
                case 7: return assign(src.boolean(), r.copyright_only);
                case 8: return assign(src.boolean(), r.sharpen_for_screen);
                case 9: return assign(src.string(), r.name_template);
                case 10: return assign(src.string(), r.watermark_text);
                case 11: return assign(read_u8(src), r.watermark_pos);
                case 12: return assign(read_u8(src), r.watermark_size);
                case 13: return assign(read_u8(src), r.watermark_opacity);
                case 14: return assign(read_optional(src, read_border<S>), r.border);
                case 15: return assign(read_optional(src, read_u8<S>), r.ai_enlarge);
                // Index 16, "hdr_gain_map", ends up here; an entry added after it would also land
                // here unless it gets its own case.
                default: return assign(src.boolean(), r.hdr_gain_map);
            }
        });
}

// Neither field carries the flag that the option fields have: a preset must give both its name and
// "opts", though "opts" may be an empty object and then means all defaults.
constexpr std::array<Field, 2> kPresetFields{{{"name"}, {"opts"}}};

template <class S>
Result<ExportPreset> read_export_preset(S& s) {
    return read_record<ExportPreset>(s, {"struct ExportPreset", "struct ExportPreset with 2 elements"}, kPresetFields,
                                     [](S& src, ExportPreset& r, std::size_t i) -> Result<void> {
                                         if (i == 0) return assign(src.string(), r.name);
                                         return assign(read_options(src), r.opts);
                                     });
}

}  // namespace

// Also serves as the check in save_export_presets, so what counts as a readable preset file is
// decided here for loading and saving alike.
Result<std::vector<ExportPreset>> read_export_presets_json(std::string_view text) {
    return json::detail::read_whole_list<ExportPreset>(text, read_export_preset<TextSource>);
}

// Returns a plain list, with no error for the caller to look at.
std::vector<ExportPreset> load_export_presets(const std::filesystem::path& path) {
    return json::detail::load_list<ExportPreset>(path, read_export_presets_json);
}

std::expected<void, std::string> save_export_presets(const std::filesystem::path& path,
                                                     std::span<const ExportPreset> presets) {
    // The lambda judges the file already on disk, not the new text: save_settings_file moves a
    // present file aside when this returns false, before it writes the new list.
    return files::save_settings_file(path, export_presets_to_pretty_json(presets), [](std::string_view text) {
        return read_export_presets_json(text).has_value();
    });
}

std::expected<void, std::string> save_export_preset(const std::filesystem::path& path, const ExportPreset& preset) {
    auto presets = load_export_presets(path);
    // A preset with the same name is replaced, not kept twice, and the new one goes to the end:
    // saving B over A, B, C gives A, C, B.
    std::erase_if(presets, [&](const ExportPreset& p) { return p.name == preset.name; });
    presets.push_back(preset);
    return save_export_presets(path, presets);
}

std::expected<void, std::string> delete_export_preset(const std::filesystem::path& path, std::string_view name) {
    auto presets = load_export_presets(path);
    // A name that is not in the list removes nothing, yet the file is still written again and the
    // call can succeed.
    std::erase_if(presets, [&](const ExportPreset& p) { return p.name == name; });
    return save_export_presets(path, presets);
}

Result<ExportOptions> read_export_options_json(std::string_view text) {
    TextSource s(text);
    auto options = read_options(s);
    if (!options) return options;
    // Options that read well are still refused when finish() reports an error about the text as a
    // whole.
    VANTOREL_TRY(s.finish());
    return options;
}

}  // namespace vantorel
