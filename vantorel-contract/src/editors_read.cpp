// "external-editors.json" read strictly: the whole file or nothing.

#include "settings_read.hpp"
#include "vantorel/contract/settings.hpp"

namespace vantorel {

using json::Result;
using json::detail::assign;
using json::detail::Field;
using json::detail::TextSource;
using json::detail::read_enum;
using json::detail::read_record;
using json::detail::read_unsigned;

// The braces fill Editor by position, so this order has to follow the order of its members: name,
// path, bits, space, format.
Editor Editor::new_(std::string name, std::string path) {
    return Editor{std::move(name), std::move(path), 16, ColorSpace::AdobeRgb, ExportFormat::Tiff};
}

namespace {

// The record as the file holds it: a left-out "format" is TIFF.
struct StoredEditor : Editor {
    // Runs before any field is read, so a format in the file overwrites it.
    StoredEditor() { format = ExportFormat::Tiff; }
};

// A field's position here is the index the switch in read_editor gets, so the two must change
// together. "bits" is entry 2 and therefore case 2.
constexpr std::array<Field, 5> kEditorFields{{{"name"}, {"path"}, {"bits"}, {"space"}, {"format", true}}};

Result<Editor> read_editor(TextSource& s) {
    auto stored = read_record<StoredEditor>(s, {"struct Editor", "struct Editor with 5 elements"}, kEditorFields,
                                            [](TextSource& src, StoredEditor& r, std::size_t i) -> Result<void> {
                                                switch (i) {
                                                    case 0: return assign(src.string(), r.name);
                                                    case 1: return assign(src.string(), r.path);
                                                    case 2: return assign(read_unsigned<std::uint8_t>(src, "u8"), r.bits);
                                                    case 3: return assign(read_enum<ColorSpace>(src), r.space);
                                                    // Index 4, "format", is the one left for the default
                                                    // branch.
                                                    default: return assign(read_enum<ExportFormat>(src), r.format);
                                                }
                                            });
    if (!stored) return std::unexpected(std::move(stored.error()));
    // Cuts the record down to its Editor part; StoredEditor adds no data of its own, so nothing is
    // lost.
    return static_cast<Editor>(std::move(*stored));
}

}  // namespace

// One bad editor fails the whole list, because the caller gets either the full vector or the
// error.
Result<std::vector<Editor>> read_editors_json(std::string_view text) {
    return json::detail::read_whole_list<Editor>(text, read_editor);
}

}  // namespace vantorel
