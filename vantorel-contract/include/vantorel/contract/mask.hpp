#pragma once

// Masks of edits and layers: nodes combined in order, each with one shape.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/contract/enum_names.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel {

// How a node's value s combines with the mask so far a.
enum class MaskOp : std::uint8_t {
    Add,        // a + s - a*s
    Subtract,   // a * (1 - s)
    Intersect,  // a * s
};

// The AI planes a mask can use; the AI runtime numbers its planes with the same codes.
enum class AiTarget : std::uint8_t {
    Depth, Subject, Sky, Person, Skin, Water, Plants, Building, Vehicle, Mountain, Ground,
    Landmarks, Hair, Eyes, Lips,
};

template <>
struct EnumNames<MaskOp> {
    static constexpr std::array<std::string_view, 3> names{"add", "subtract", "intersect"};
};
template <>
struct EnumNames<AiTarget> {
    static constexpr std::array<std::string_view, 15> names{
        "depth", "subject", "sky", "person", "skin", "water", "plants", "building",
        "vehicle", "mountain", "ground", "landmarks", "hair", "eyes", "lips"};
};

// One brush stroke. Points are [x, y, ...] fractions of the picture before the recipe's geometry;
// numbers beyond the second are kept but unused.
struct Stroke {
    std::vector<std::vector<float>> points;
    float size = 0;      // diameter as a fraction of the longer side
    float softness = 0;  // outer fraction of the radius that fades out
    float flow = 0;      // strength of one dab
    std::optional<bool> erase;

    // A list of strokes from a JSON value (the "strokes" of a brush shape or an edit parameter).
    static json::Result<std::vector<Stroke>> list_from_value(const json::Value& value);
    // The stroke as a JSON object: "points", "size", "softness", "flow", and "erase" when set.
    json::Value to_value() const;

    bool operator==(const Stroke&) const = default;
};

// One click of an object shape: label 1 includes, 0 excludes.
struct ClickPoint {
    float x = 0;
    float y = 0;
    std::uint8_t label = 0;

    bool operator==(const ClickPoint&) const = default;
};

// What one mask node selects; JSON tags it by "type".
struct MaskShape {
    struct Brush {
        std::vector<Stroke> strokes;
        bool operator==(const Brush&) const = default;
    };
    struct Linear {
        std::array<float, 2> from{};
        std::array<float, 2> to{};
        bool operator==(const Linear&) const = default;
    };
    struct Radial {
        std::array<float, 2> center{};
        std::array<float, 2> radius{};
        float angle = 0;
        float feather = 0;
        bool operator==(const Radial&) const = default;
    };
    struct Color {
        std::array<float, 3> color{};
        float range = 0;
        float softness = 0;
        bool operator==(const Color&) const = default;
    };
    struct Luma {
        float low = 0;
        float high = 0;
        float softness = 0;
        bool operator==(const Luma&) const = default;
    };
    struct Depth {
        float near = 0;
        float far = 0;
        float softness = 0;
        bool operator==(const Depth&) const = default;
    };
    struct Ai {
        AiTarget target = AiTarget::Depth;
        bool operator==(const Ai&) const = default;
    };
    struct Object {
        std::vector<ClickPoint> points;
        std::string asset;
        bool operator==(const Object&) const = default;
    };

    enum class Kind : std::uint8_t { Brush, Linear, Radial, Color, Luma, Depth, Ai, Object };
    using Variant = std::variant<Brush, Linear, Radial, Color, Luma, Depth, Ai, Object>;

    Variant shape;

    Kind kind() const { return static_cast<Kind>(shape.index()); }

    static json::Result<MaskShape> read_json(std::string_view text);
    static json::Result<MaskShape> from_value(json::Value value);

    bool operator==(const MaskShape&) const = default;
};

template <>
struct EnumNames<MaskShape::Kind> {
    static constexpr std::array<std::string_view, 8> names{"brush", "linear", "radial", "color",
                                                           "luma",  "depth",  "ai",     "object"};
};

struct MaskPartTemplate;

struct MaskNode {
    std::string id;
    std::string name;
    MaskOp op = MaskOp::Add;
    bool invert = false;
    bool enabled = true;
    float opacity = 100;  // percent
    MaskShape shape;

    // A new enabled part at full opacity: a fresh id, the template's name, shape and invert.
    static MaskNode from_template(const MaskPartTemplate& part, MaskOp op);

    bool operator==(const MaskNode&) const = default;
};

// A part the user can add: its starting shape, its name (the menu text too) and its invert.
struct MaskPartTemplate {
    MaskShape shape;
    std::string_view name;
    bool invert = false;
};

struct Mask {
    std::vector<MaskNode> nodes;
    bool invert = false;
    float feather = 0;  // blur radius grows with (feather / 100)^2
    float shift = 0;    // raises every value by shift / 200
    float density = 100;  // percent

    // The literal null gives no mask.
    static json::Result<std::optional<Mask>> read_json(std::string_view text);

    // A copy whose nodes have new ids; object shapes lose their clicks and their mask picture,
    // which belong to the photo they were made on.
    Mask with_fresh_ids() const;
    static json::Result<std::optional<Mask>> from_value(json::Value value);

    bool operator==(const Mask&) const = default;
};

// [a, b] as JSON numbers widened to 64 bits; a non-finite value becomes null.
json::Value value_from_f32_pair(float a, float b);
json::Value value_from_f32_slice(std::span<const float> values);

}  // namespace vantorel
