#pragma once

// The recipe of a photo: edits, picture layers, geometry and base profile.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/enum_names.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel {

enum class Profile : std::uint8_t { Standard, Neutral, Vivid, Portrait, Landscape, Classic, Monochrome, Linear };
enum class LayerKind : std::uint8_t { Photo, Image };
enum class BlendMode : std::uint8_t {
    Normal, Multiply, Screen, Overlay, SoftLight, HardLight, Darken, Lighten, Difference, Color, Luminosity,
};

template <>
struct EnumNames<Profile> {
    static constexpr std::array<std::string_view, 8> names{
        "standard", "neutral", "vivid", "portrait", "landscape", "classic", "monochrome", "linear"};
};
template <>
struct EnumNames<LayerKind> {
    static constexpr std::array<std::string_view, 2> names{"photo", "image"};
};
template <>
struct EnumNames<BlendMode> {
    static constexpr std::array<std::string_view, 11> names{
        "normal", "multiply", "screen", "overlay", "soft light", "hard light",
        "darken", "lighten", "difference", "color", "luminosity"};
};

struct Geometry {
    std::array<float, 4> crop{0, 0, 1, 1};  // left, top, width, height as fractions
    std::string aspect = "original";
    float angle = 0;          // degrees
    std::uint8_t quarter = 0;  // quarter turns
    bool flipX = false;
    bool flipY = false;
    float vertical = 0;
    float horizontal = 0;
    float scaleX = 0;

    static json::Result<Geometry> read_json(std::string_view text);
    static json::Result<Geometry> from_value(json::Value value);

    bool operator==(const Geometry&) const = default;
};

struct Recipe;

// One tool application.
struct Edit {
    std::string id;
    std::string tool;
    bool enabled = true;
    json::Object params;
    std::optional<Mask> mask;

    static json::Result<Edit> read_json(std::string_view text);
    static json::Result<Edit> from_value(json::Value value);

    // A new enabled edit without a mask: a fresh id, the tool's canonical parameters made from
    // `params` (the tool is not looked up otherwise).
    static Edit new_(std::string_view tool, json::Object params);
    // The same, with an id that no edit or mask node of `into` carries yet.
    static Edit new_(std::string_view tool, json::Object params, const Recipe& into);

    // The one change from version 1: the "temp" of a "balance" edit moved to a cubic scale.
    void migrate_v1();

    bool operator==(const Edit&) const = default;
};

struct Layer {
    std::string id;
    std::string name;
    LayerKind kind = LayerKind::Photo;
    std::optional<std::string> asset;
    bool enabled = true;
    float opacity = 100;  // percent
    BlendMode blend = BlendMode::Normal;
    float x = 0.5f;  // centre as fractions of the photo
    float y = 0.5f;
    float scale = 1;
    float rotate = 0;  // degrees
    bool flipX = false;
    std::optional<Mask> mask;
    std::vector<Edit> edits;

    static json::Result<Layer> read_json(std::string_view text);
    static json::Result<Layer> from_value(json::Value value);

    // A new layer: a fresh id, switched on, Normal at 100 %, centred, turned by nothing and not
    // mirrored, without edits or mask; a picture layer at half its fitted size, an adjustment at 1.
    static Layer new_(LayerKind kind, std::string name, std::optional<std::string> asset);
    // A picture layer of the file, named by the file's stem ("Picture" when it has none or the stem
    // is not UTF-8); the asset is the path as text, unconvertible bytes replaced.
    static Layer from_picture_file(const std::filesystem::path& path);

    bool operator==(const Layer&) const = default;
};

// Whose mask an operation addresses: an edit (of the recipe's edits or of a layer's) or a layer.
struct MaskTarget {
    enum class Kind : std::uint8_t { Edit, Layer };
    Kind kind = Kind::Edit;
    std::string id;

    bool operator==(const MaskTarget&) const = default;
};

struct Recipe {
    static constexpr std::uint32_t kCurrentVersion = 2;

    std::uint32_t version = kCurrentVersion;
    Profile profile = Profile::Standard;
    std::optional<std::string> profileAsset;
    std::optional<std::string> profileName;
    std::vector<Edit> edits;
    std::vector<Layer> layers;
    Geometry geometry;

    // Strict readers: the record or the reader's error.
    static json::Result<Recipe> read_json(std::string_view text);
    static json::Result<Recipe> from_value(json::Value value);

    // Stored text to a usable recipe: read and sanitised; text that cannot be read gives the
    // default recipe (logged as a warning unless the text is blank).
    static Recipe from_json(std::string_view text);

    // Upgraded to the current version, edits of unknown tools removed, parameters made canonical,
    // every number clamped to its range and made finite. Raises the id counter past the ids held.
    static Recipe sanitize(Recipe recipe);

    // The recipe as a JSON object, as agents get it: 32-bit floats widened exactly, non-finite
    // numbers null, absent optional members left out.
    json::Value to_value() const;

    // Whether the recipe changes its photo at all.
    bool is_edited() const;

    // Whether an edit or mask node anywhere in the recipe has this id.
    bool uses_id(std::string_view id) const;

    // The mask node with this id in the masks of the edits, the layers and the layers' edits, in
    // that order; null when none has it.
    MaskNode* find_mask_node(std::string_view id);

    // The owner's mask slot, filled or not: a layer target's first layer with the id; an edit
    // target's first edit with the id among the edits, then among each layer's edits. Null when
    // no owner has the id.
    std::optional<Mask>* mask_slot(const MaskTarget& target);
    // The owner's mask; null when no owner has the id or the first owner found has none.
    const Mask* mask_of(const MaskTarget& target) const;

    bool operator==(const Recipe&) const = default;
};

// One JSON object per edit, in order (the form Recipe::to_value gives each edit).
json::Value edits_to_value(const std::vector<Edit>& edits);

// The next id of an edit or mask node: "n" and a process-wide counter in lower-case hexadecimal,
// at least six digits ("n000001" first). Any thread.
std::string fresh_id();
// A fresh id that `recipe` does not use yet.
std::string fresh_id(const Recipe& recipe);
// Raises the counter past a stored id of the form "n<hex>", so that new ids never repeat it.
void note_id(std::string_view id);

}  // namespace vantorel
