// Readers of the recipe records, the masks and the mask shapes, one per record over any source.

#include <array>
#include <string_view>

#include "json/content_source.hpp"
#include "json/record_reader.hpp"
#include "json/text_source.hpp"
#include "recipe_read.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel {

using json::Result;
using json::detail::assign;
using json::detail::Content;
using json::detail::ContentSource;
using json::detail::Field;
using json::detail::RecordInfo;
using json::detail::TextSource;
using json::detail::read_enum;
using json::detail::read_f32;
using json::detail::read_floats;
using json::detail::read_list;
using json::detail::read_optional;
using json::detail::read_record;
using json::detail::read_unsigned;
namespace msg = json::msg;

namespace {

// ---- strokes and shapes ---------------------------------------------------------------------

template <class S>
Result<std::vector<float>> read_point(S& s) {
    // No count is asked for here, so the number of floats in a point is left to the input.
    return read_list<S, float>(s, "a sequence", [](S& src) { return read_f32(src); });
}

// The order is a contract with read_stroke, whose switch uses the position in this table. The flag
// marks the field that is read through read_optional.
constexpr std::array<Field, 5> kStrokeFields{{{"points"}, {"size"}, {"softness"}, {"flow"}, {"erase", true}}};

// The shape shared by the record readers here: read_record picks a field, passes its position in
// the table, and the lambda reads that one value into the record. Inserting or moving a field
// means changing the table, the switch and the element count in the message together.
template <class S>
Result<Stroke> read_stroke(S& s) {
    return read_record<Stroke>(
        s, {"struct Stroke", "struct Stroke with 5 elements"}, kStrokeFields,
        [](S& src, Stroke& r, std::size_t i) -> Result<void> {
            switch (i) {
                // Two levels of lists: read_list calls read_point for each point, which itself
                // reads a list of floats.
                case 0: return assign(read_list<S, std::vector<float>>(src, "a sequence", read_point<S>), r.points);
                case 1: return assign(read_f32(src), r.size);
                case 2: return assign(read_f32(src), r.softness);
                case 3: return assign(read_f32(src), r.flow);
                // The default branch stands for position 4, "erase".
                default: return assign(read_optional(src, [](S& x) { return x.boolean(); }), r.erase);
            }
        });
}

// Read by hand because the three elements differ in type: two floats and an unsigned byte, which
// read_list with its single element reader cannot express.
template <class S>
Result<ClickPoint> read_click(S& s) {
    static constexpr std::string_view kExpecting = "a tuple of size 3";
    VANTOREL_TRY(s.begin_seq(kExpecting));
    ClickPoint p;
    for (std::size_t i = 0; i < 3; ++i) {
        // The argument tells the source whether this is the first element of the sequence.
        auto more = s.next_element(i == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        // i is the number of elements already read, so [0.2, 0.4] fails on the third pass with a
        // length of 2.
        if (!*more) return std::unexpected(s.error(msg::invalid_length(i, kExpecting)));
        // Only the chosen branch of the conditional runs, so each pass consumes exactly one
        // element.
        Result<void> r = i == 0   ? assign(read_f32(s), p.x)
                         : i == 1 ? assign(read_f32(s), p.y)
                                  : assign(read_unsigned<std::uint8_t>(s, "u8"), p.label);
        VANTOREL_TRY(std::move(r));
    }
    VANTOREL_TRY(s.end_seq(3));
    return p;
}

using Kind = MaskShape::Kind;

// Reads the fields of the variant `kind` from its buffered members.
Result<MaskShape> read_variant(Kind kind, Content members) {
    using S = ContentSource;
    // The source takes over the buffered members, which no longer include the tag. The cases below
    // therefore list only the variant's own fields.
    S s(std::move(members), ContentSource::Mode::Buffered);
    // Shared by the two-number fields of Linear and Radial. The lambdas that use it capture by
    // reference, which works because read_record calls them before this function returns.
    auto pair = [](S& src) { return read_floats<2>(src, "an array of length 2"); };
    // Turns the result for one variant into a result for the whole shape: an error passes on
    // unchanged, a value is moved into MaskShape.
    auto wrap = [](auto&& variant) -> Result<MaskShape> {
        if (!variant) return std::unexpected(std::move(variant.error()));
        return MaskShape{std::move(*variant)};
    };
    switch (kind) {
        case Kind::Brush: {
            static constexpr std::array<Field, 1> f{{{"strokes"}}};
            return wrap(read_record<MaskShape::Brush>(
                s, {"struct variant MaskShape::Brush", "struct variant MaskShape::Brush with 1 element"}, f,
                [](S& src, MaskShape::Brush& r, std::size_t) {
                    // Uses the same read_stroke as Stroke::list_from_value, so a change to the
                    // stroke format reaches both.
                    return assign(read_list<S, Stroke>(src, "a sequence", read_stroke<S>), r.strokes);
                }));
        }
        case Kind::Linear: {
            static constexpr std::array<Field, 2> f{{{"from"}, {"to"}}};
            return wrap(read_record<MaskShape::Linear>(
                s, {"struct variant MaskShape::Linear", "struct variant MaskShape::Linear with 2 elements"}, f,
                [&](S& src, MaskShape::Linear& r, std::size_t i) {
                    // Position 0 is "from" and position 1 is "to", as in the table above.
                    return assign(pair(src), i == 0 ? r.from : r.to);
                }));
        }
        // Center and radius are pairs, while angle and feather are single floats. No ranges are
        // checked here; sanitize_shape later replaces numbers that are not finite.
        case Kind::Radial: {
            static constexpr std::array<Field, 4> f{{{"center"}, {"radius"}, {"angle"}, {"feather"}}};
            return wrap(read_record<MaskShape::Radial>(
                s, {"struct variant MaskShape::Radial", "struct variant MaskShape::Radial with 4 elements"}, f,
                [&](S& src, MaskShape::Radial& r, std::size_t i) -> Result<void> {
                    switch (i) {
                        case 0: return assign(pair(src), r.center);
                        case 1: return assign(pair(src), r.radius);
                        case 2: return assign(read_f32(src), r.angle);
                        default: return assign(read_f32(src), r.feather);
                    }
                }));
        }
        case Kind::Color: {
            static constexpr std::array<Field, 3> f{{{"color"}, {"range"}, {"softness"}}};
            return wrap(read_record<MaskShape::Color>(
                s, {"struct variant MaskShape::Color", "struct variant MaskShape::Color with 3 elements"}, f,
                [](S& src, MaskShape::Color& r, std::size_t i) -> Result<void> {
                    switch (i) {
                        // The colour needs its three components together, whereas range and
                        // softness are plain floats.
                        case 0: return assign(read_floats<3>(src, "an array of length 3"), r.color);
                        case 1: return assign(read_f32(src), r.range);
                        default: return assign(read_f32(src), r.softness);
                    }
                }));
        }
        case Kind::Luma: {
            static constexpr std::array<Field, 3> f{{{"low"}, {"high"}, {"softness"}}};
            return wrap(read_record<MaskShape::Luma>(
                s, {"struct variant MaskShape::Luma", "struct variant MaskShape::Luma with 3 elements"}, f,
                [](S& src, MaskShape::Luma& r, std::size_t i) {
                    // All three fields are floats, so the position only selects the destination: 0
                    // for low, 1 for high and 2 for softness.
                    return assign(read_f32(src), i == 0 ? r.low : i == 1 ? r.high : r.softness);
                }));
        }
        case Kind::Depth: {
            static constexpr std::array<Field, 3> f{{{"near"}, {"far"}, {"softness"}}};
            return wrap(read_record<MaskShape::Depth>(
                s, {"struct variant MaskShape::Depth", "struct variant MaskShape::Depth with 3 elements"}, f,
                [](S& src, MaskShape::Depth& r, std::size_t i) {
                    // Selects the destination by position as Luma does, with near and far in place
                    // of low and high.
                    return assign(read_f32(src), i == 0 ? r.near : i == 1 ? r.far : r.softness);
                }));
        }
        case Kind::Ai: {
            static constexpr std::array<Field, 1> f{{{"target"}}};
            return wrap(read_record<MaskShape::Ai>(
                s, {"struct variant MaskShape::Ai", "struct variant MaskShape::Ai with 1 element"}, f,
                [](S& src, MaskShape::Ai& r, std::size_t) { return assign(read_enum<AiTarget>(src), r.target); }));
        }
        case Kind::Object: {
            static constexpr std::array<Field, 2> f{{{"points"}, {"asset"}}};
            return wrap(read_record<MaskShape::Object>(
                s, {"struct variant MaskShape::Object", "struct variant MaskShape::Object with 2 elements"}, f,
                [](S& src, MaskShape::Object& r, std::size_t i) -> Result<void> {
                    // Points go through read_click, so each one must be a triple of x, y and
                    // label, unlike the free-length points of a brush stroke.
                    if (i == 0) return assign(read_list<S, ClickPoint>(src, "a sequence", read_click<S>), r.points);
                    // The asset is a plain string without the optional flag, in contrast to the
                    // asset of a layer.
                    return assign(src.string(), r.asset);
                }));
        }
    }
    // Reached only if `kind` holds a value that no case names; it gives the function a result on
    // every path.
    return std::unexpected(json::Error{"unreachable shape kind"});
}

// Separates two failures: a tag that is not a string gives a type error, and a string that names
// no kind gives an error listing the known names.
Result<Kind> read_tag(const Content& tag) {
    if (tag.kind != Content::Kind::String)
        return std::unexpected(json::Error{msg::invalid_type(json::detail::describe(tag), "variant identifier")});
    auto kind = from_name<Kind>(tag.string);
    if (!kind) return std::unexpected(json::Error{msg::unknown_variant(tag.string, names_of<Kind>())});
    return *kind;
}

// The kind comes from "type" wherever it stands (or from the first element); every other member is
// set aside and read once the kind is known.
Result<MaskShape> shape_from_content(Content c) {
    // Collects everything but the tag, in the same form as the input, map or sequence, so
    // read_variant can hand it to read_record.
    Content members;
    std::optional<Kind> kind;
    if (c.kind == Content::Kind::Map) {
        members.kind = Content::Kind::Map;
        for (auto& [key, value] : c.map) {
            if (key != "type") {
                // Members keep their order. Names are not checked here, so an unknown or repeated
                // member travels on to the variant's reader.
                members.map.emplace_back(std::move(key), std::move(value));
                continue;
            }
            // Tested before the value is looked at, so a second "type" is reported as a duplicate
            // even when its value is no valid tag.
            if (kind) return std::unexpected(json::Error{msg::duplicate_field("type")});
            auto k = read_tag(value);
            if (!k) return std::unexpected(std::move(k.error()));
            kind = *k;
        }
        // Also the outcome for an empty map. The test has to wait until the loop ends because
        // "type" may be the last member.
        if (!kind) return std::unexpected(json::Error{msg::missing_field("type")});
    } else {
        // In the sequence form the tag must come first, so an empty sequence is reported as
        // lacking "type".
        if (c.seq.empty()) return std::unexpected(json::Error{msg::missing_field("type")});
        auto k = read_tag(c.seq.front());
        if (!k) return std::unexpected(std::move(k.error()));
        kind = *k;
        members.kind = Content::Kind::Seq;
        members.seq.reserve(c.seq.size() - 1);
        // Starts at 1 to leave the tag out, which shifts the fields down by one: for a Linear
        // shape given as tag, [0, 0], [1, 1], the pair [0, 0] lands at position 0 and becomes
        // "from".
        for (std::size_t i = 1; i < c.seq.size(); ++i) members.seq.push_back(std::move(c.seq[i]));
    }
    return read_variant(*kind, std::move(members));
}

// The whole value is buffered first, because the fields cannot be interpreted until the tag is
// known and the tag may follow them.
template <class S>
Result<MaskShape> read_shape(S& s) {
    auto content = s.buffer("internally tagged enum MaskShape");
    if (!content) return std::unexpected(std::move(content.error()));
    auto shape = shape_from_content(std::move(*content));
    // shape_from_content works without access to `s`, so its errors go through s.locate before
    // they leave.
    if (!shape) return std::unexpected(s.locate(std::move(shape.error())));
    return shape;
}

// ---- masks ----------------------------------------------------------------------------------

constexpr std::array<Field, 7> kNodeFields{
    {{"id"}, {"name"}, {"op"}, {"invert"}, {"enabled"}, {"opacity"}, {"shape"}}};

// Reads one node of a mask. The opacity is taken as it stands; sanitize_mask deals with values
// that are not finite.
template <class S>
Result<MaskNode> read_node(S& s) {
    return read_record<MaskNode>(
        s, {"struct MaskNode", "struct MaskNode with 7 elements"}, kNodeFields,
        [](S& src, MaskNode& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(src.string(), r.id);
                case 1: return assign(src.string(), r.name);
                case 2: return assign(read_enum<MaskOp>(src), r.op);
                case 3: return assign(src.boolean(), r.invert);
                case 4: return assign(src.boolean(), r.enabled);
                case 5: return assign(read_f32(src), r.opacity);
                // The shape is the one field that gets buffered, even when the rest of the node
                // comes straight from text.
                default: return assign(read_shape(src), r.shape);
            }
        });
}

// Positions match the switch in read_mask; none of the fields carries the optional flag.
constexpr std::array<Field, 5> kMaskFields{{{"nodes"}, {"invert"}, {"feather"}, {"shift"}, {"density"}}};

// Reads a mask that is present. Places where a mask may be missing go through read_optional_mask
// instead.
template <class S>
Result<Mask> read_mask(S& s) {
    return read_record<Mask>(
        s, {"struct Mask", "struct Mask with 5 elements"}, kMaskFields,
        [](S& src, Mask& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(read_list<S, MaskNode>(src, "a sequence", read_node<S>), r.nodes);
                case 1: return assign(src.boolean(), r.invert);
                case 2: return assign(read_f32(src), r.feather);
                case 3: return assign(read_f32(src), r.shift);
                default: return assign(read_f32(src), r.density);
            }
        });
}

// Shared by edits, layers and the public Mask readers, so a missing mask means the same in each of
// them.
template <class S>
Result<std::optional<Mask>> read_optional_mask(S& s) {
    return read_optional(s, [](S& src) { return read_mask(src); });
}

// ---- recipe records -------------------------------------------------------------------------

constexpr std::array<Field, 9> kGeometryFields{{{"crop"}, {"aspect"}, {"angle"}, {"quarter"}, {"flipX"},
                                                {"flipY"}, {"vertical"}, {"horizontal"}, {"scaleX"}}};

// Checks types and array lengths, not ranges. A quarter of 5 or an angle of 90 reads without
// complaint and is brought into range by sanitize_geometry.
template <class S>
Result<Geometry> read_geometry(S& s) {
    return read_record<Geometry>(
        s, {"struct Geometry", "struct Geometry with 9 elements"}, kGeometryFields,
        [](S& src, Geometry& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(read_floats<4>(src, "an array of length 4"), r.crop);
                case 1: return assign(src.string(), r.aspect);
                case 2: return assign(read_f32(src), r.angle);
                case 3: return assign(read_unsigned<std::uint8_t>(src, "u8"), r.quarter);
                case 4: return assign(src.boolean(), r.flipX);
                case 5: return assign(src.boolean(), r.flipY);
                case 6: return assign(read_f32(src), r.vertical);
                case 7: return assign(read_f32(src), r.horizontal);
                default: return assign(read_f32(src), r.scaleX);
            }
        });
}

// Only "mask" is flagged optional, matching its reader in read_edit.
constexpr std::array<Field, 5> kEditFields{{{"id"}, {"tool"}, {"enabled"}, {"params"}, {"mask", true}}};

// The tool name is not looked up, so an edit of an unknown tool still reads; sanitize_edits is
// what removes it.
template <class S>
Result<Edit> read_edit(S& s) {
    return read_record<Edit>(
        s, {"struct Edit", "struct Edit with 5 elements"}, kEditFields,
        [](S& src, Edit& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(src.string(), r.id);
                case 1: return assign(src.string(), r.tool);
                case 2: return assign(src.boolean(), r.enabled);
                // Parameters are kept as a generic JSON object, because their meaning depends on
                // the tool. Clamping them is left to tools::clamp_params.
                case 3: return assign(src.map(), r.params);
                default: return assign(read_optional_mask(src), r.mask);
            }
        });
}

// Used for the recipe's own edits and for those of each layer, which share one format.
template <class S>
Result<std::vector<Edit>> read_edits(S& s) {
    return read_list<S, Edit>(s, "a sequence", read_edit<S>);
}

// Wraps the string reader for the fields that are std::optional in the records, such as a layer's
// asset.
template <class S>
Result<std::optional<std::string>> read_optional_string(S& s) {
    return read_optional(s, [](S& src) { return src.string(); });
}

// With fourteen entries the positions are easy to get wrong: "scale" is the tenth name, so it is
// position 9 and case 9 in read_layer. A field added in the middle shifts every case after it.
constexpr std::array<Field, 14> kLayerFields{{{"id"}, {"name"}, {"kind"}, {"asset", true}, {"enabled"},
                                              {"opacity"}, {"blend"}, {"x"}, {"y"}, {"scale"}, {"rotate"},
                                              {"flipX"}, {"mask", true}, {"edits"}}};

// A layer brings its own mask and its own list of edits, each of which may have a mask again.
// Numbers are stored unchecked; Recipe::sanitize limits opacity, scale and rotation.
template <class S>
Result<Layer> read_layer(S& s) {
    return read_record<Layer>(
        s, {"struct Layer", "struct Layer with 14 elements"}, kLayerFields,
        [](S& src, Layer& r, std::size_t i) -> Result<void> {
            switch (i) {
                case 0: return assign(src.string(), r.id);
                case 1: return assign(src.string(), r.name);
                case 2: return assign(read_enum<LayerKind>(src), r.kind);
                case 3: return assign(read_optional_string(src), r.asset);
                case 4: return assign(src.boolean(), r.enabled);
                case 5: return assign(read_f32(src), r.opacity);
                case 6: return assign(read_enum<BlendMode>(src), r.blend);
                case 7: return assign(read_f32(src), r.x);
                case 8: return assign(read_f32(src), r.y);
                case 9: return assign(read_f32(src), r.scale);
                case 10: return assign(read_f32(src), r.rotate);
                case 11: return assign(src.boolean(), r.flipX);
                case 12: return assign(read_optional_mask(src), r.mask);
                default: return assign(read_edits(src), r.edits);
            }
        });
}

// The two profile details are optional, while "profile" itself is not flagged.
constexpr std::array<Field, 7> kRecipeFields{{{"version"}, {"profile"}, {"profileAsset", true},
                                              {"profileName", true}, {"edits"}, {"layers"}, {"geometry"}}};

// The top of the reader tree: edits, layers and geometry are read by the functions above.
template <class S>
Result<Recipe> read_recipe(S& s) {
    return read_record<Recipe>(
        s, {"struct Recipe", "struct Recipe with 7 elements"}, kRecipeFields,
        [](S& src, Recipe& r, std::size_t i) -> Result<void> {
            switch (i) {
                // Stored exactly as read, because Recipe::sanitize decides by this number whether
                // old edits need migrating.
                case 0: return assign(read_unsigned<std::uint32_t>(src, "u32"), r.version);
                case 1: return assign(read_enum<Profile>(src), r.profile);
                case 2: return assign(read_optional_string(src), r.profileAsset);
                case 3: return assign(read_optional_string(src), r.profileName);
                case 4: return assign(read_edits(src), r.edits);
                case 5: return assign(read_list<S, Layer>(src, "a sequence", read_layer<S>), r.layers);
                default: return assign(read_geometry(src), r.geometry);
            }
        });
}

// ---- entry points ---------------------------------------------------------------------------

// Reads a whole text with `read`; only white space may follow the value.
template <class Read>
auto read_text(std::string_view text, Read&& read) -> decltype(read(std::declval<TextSource&>())) {
    TextSource s(text);
    auto result = read(s);
    // A reading error is returned before finish() runs, so it is not replaced by a complaint about
    // the text left over.
    if (!result) return result;
    VANTOREL_TRY(s.finish());
    return result;
}

// The counterpart of read_text for a value that is already parsed. There is no finish step, as
// nothing can follow such a value.
template <class Read>
auto read_value(json::Value value, Read&& read) {
    ContentSource s(json::detail::to_content(std::move(value)), ContentSource::Mode::Value);
    return read(s);
}

}  // namespace

// Strict: any error is returned, and the recipe is neither migrated nor cleaned. Recipe::from_json
// adds both and falls back to a default recipe.
Result<Recipe> Recipe::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_recipe(s); });
}
// Takes the value by move and runs the same read_recipe as the text form, so both accept the same
// fields.
Result<Recipe> Recipe::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_recipe(s); });
}
// Reads a single edit without clamping its parameters or noting its id in the counter.
Result<Edit> Edit::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_edit(s); });
}
Result<Edit> Edit::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_edit(s); });
}
// Reads one layer with its mask and edits, as strictly as within a recipe and without the cleaning
// of Recipe::sanitize.
Result<Layer> Layer::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_layer(s); });
}
Result<Layer> Layer::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_layer(s); });
}
// The crop is not checked to lie inside the picture; that happens only in sanitize_geometry.
Result<Geometry> Geometry::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_geometry(s); });
}
Result<Geometry> Geometry::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_geometry(s); });
}
// There are three outcomes: an error, success without a mask, and success with one. Callers must
// test the inner optional as well as the result.
Result<std::optional<Mask>> Mask::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_optional_mask(s); });
}
Result<std::optional<Mask>> Mask::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_optional_mask(s); });
}
// The one entry that buffers its whole input, through read_shape.
Result<MaskShape> MaskShape::read_json(std::string_view text) {
    return read_text(text, [](TextSource& s) { return read_shape(s); });
}
Result<MaskShape> MaskShape::from_value(json::Value value) {
    return read_value(std::move(value), [](ContentSource& s) { return read_shape(s); });
}

// Does not call finish(), so the caller can go on reading the record that encloses the recipe from
// the same source.
Result<Recipe> json::detail::read_recipe_at(TextSource& s) { return read_recipe(s); }

// Works on content made from the value and leaves the caller's value as it was. It reads in
// Buffered mode, whereas the from_value functions use Mode::Value.
Result<std::vector<Stroke>> Stroke::list_from_value(const json::Value& value) {
    ContentSource s(json::detail::to_content(value), ContentSource::Mode::Buffered);
    return read_list<ContentSource, Stroke>(s, "a sequence", read_stroke<ContentSource>);
}

}  // namespace vantorel
