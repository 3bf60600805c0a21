// The tool table: one array of rows, built once behind the guard of table().

#include "vantorel/contract/tools.hpp"

#include <array>
#include <string>
#include <utility>

namespace vantorel {

// Gives the default as a fresh JSON value. Each case must fetch the alternative that kind() names,
// as std::get throws on a mismatch. Custom has no stored default: its builder function is called
// anew each time.
json::Value ParamValue::to_json() const {
    switch (kind()) {
        case Kind::Number: return json::Value(std::get<Number>(value).default_);
        case Kind::Choice: return json::Value(std::get<Choice>(value).default_);
        case Kind::Toggle: return json::Value(std::get<Toggle>(value).default_);
        case Kind::Color: return json::Value(std::get<Color>(value).default_);
        case Kind::Custom: break;
    }
    return std::get<Custom>(value).make_default();
}

// The pointer refers into this row's own vector, so it lasts only as long as the row does and
// breaks if params is changed. A key the row lacks gives null.
const ToolParam* ToolSpec::param(std::string_view key) const {
    for (const ToolParam& p : params)
        if (p.key == key) return &p;
    return nullptr;
}

namespace tools {

namespace {

using T = AiTarget;
using G = ToolGroup;
using C = CustomKind;

// group_label indexes this array with the numeric value of ToolGroup, so the order of the texts
// must follow the enum and a new group needs its label at the matching place.
constexpr std::array<std::string_view, 5> kGroupLabels{"Essentials", "Landscape", "Portrait", "Creative",
                                                       "Quality"};

constexpr std::string_view kEv = "EV";
constexpr std::string_view kPx = "px";
constexpr std::string_view kDeg = "\u00b0";
constexpr std::string_view kPct = "%";

// Choice parameters keep a span over these arrays, which therefore need static storage. The texts
// are also the values that saved parameters hold, so changing a spelling turns older values into
// the default.
constexpr std::array<std::string_view, 4> kFogTypes{"fog", "mist", "haze", "layered"};
constexpr std::array<std::string_view, 4> kBokehShapes{"round", "hexagon", "octagon", "ring"};
constexpr std::array<std::string_view, 5> kStudioSetups{"soft", "rim", "split", "top", "two color"};
constexpr std::array<std::string_view, 4> kStudioGobos{"none", "window", "blinds", "leaves"};
constexpr std::array<std::string_view, 4> kBackgroundModes{"none", "transparent", "color", "image"};
constexpr std::array<std::string_view, 4> kGlowTypes{"glow", "soft focus", "orton", "halation"};
constexpr std::array<std::string_view, 4> kBlurTypes{"gaussian", "motion", "twist", "tilt"};
constexpr std::array<std::string_view, 5> kOverlayBlends{"screen", "multiply", "overlay", "soft light", "normal"};
constexpr std::array<std::string_view, 2> kSharpenBlurs{"shake", "focus"};

// The six builders of Custom defaults.
json::Value identity_curve() { return json::Array{json::Array{0.0, 0.0}, json::Array{1.0, 1.0}}; }
// These are functions because a Custom parameter stores a plain function pointer and calls it
// whenever a default is needed; each caller gets its own array.
json::Value middle_point() { return json::Array{0.5, 0.5}; }
json::Value sun_point() { return json::Array{0.5, 0.2}; }
json::Value empty_list() { return json::Array{}; }
json::Value empty_object() { return json::Object{}; }
json::Value empty_text() { return std::string(); }

// Callers pass literals or constants, because the row keeps views of the key, label and unit and
// not copies. Minimum must not exceed maximum, or the later clamp has no defined result. With
// nothing more given, the step is 1 and there is no unit.
ToolParam num(std::string_view key, std::string_view label, double min, double max, double def,
              double step = 1, std::optional<std::string_view> unit = std::nullopt) {
    return {key, label, {ParamValue::Number{min, max, def, step, unit}}};
}
// The most common Number: -100 to 100 around 0, or 0 to 100 from 0.
ToolParam bipolar(std::string_view key, std::string_view label) { return num(key, label, -100, 100, 0); }
// The range is fixed at 0 to 100 and only the start can be chosen, so percent("blend", "Blending",
// 50) starts at 50.
ToolParam percent(std::string_view key, std::string_view label, double def = 0) {
    return num(key, label, 0, 100, def);
}
// The default should be one of the options. Nothing checks this here, and default_params hands it
// out unexamined, while a given value must be in the list.
ToolParam choice(std::string_view key, std::string_view label, std::span<const std::string_view> options,
                 std::string_view def) {
    return {key, label, {ParamValue::Choice{options, def}}};
}
ToolParam toggle(std::string_view key, std::string_view label, bool def) {
    return {key, label, {ParamValue::Toggle{def}}};
}
// The default is written as "#" and six hexadecimal digits, the one form that clamp_params accepts
// for a given colour.
ToolParam color(std::string_view key, std::string_view label, std::string_view def) {
    return {key, label, {ParamValue::Color{def}}};
}
// Stores the builder and not its result, so no JSON is made while the table is built. Values given
// for such a parameter are not examined by clamp_params; whoever reads them must check their
// shape.
ToolParam custom(std::string_view key, std::string_view label, CustomKind kind, json::Value (*make)()) {
    return {key, label, {ParamValue::Custom{kind, make}}};
}
// Starts as the straight line from (0, 0) to (1, 1), so output equals input until a point is added
// or moved.
ToolParam curve(std::string_view key, std::string_view label) {
    return custom(key, label, C::Curve, identity_curve);
}
ToolParam strokes(std::string_view key, std::string_view label) {
    return custom(key, label, C::Strokes, empty_list);
}
// An asset is held as text and starts empty, so setting one to a non-empty text makes the tool no
// longer neutral.
ToolParam asset(std::string_view key, std::string_view label) { return custom(key, label, C::Asset, empty_text); }
// Takes no arguments, so the rows that have this parameter share exactly one key, "basis", and one
// label.
ToolParam basis() { return custom("basis", "Made from", C::Data, empty_text); }

// The two vectors are taken by value and moved into the row, so a temporary list is not copied
// again here. The switch argument comes last with a default of false, though the row stores it
// before the vectors.
ToolSpec make_row(std::string_view id, std::string_view code, std::string_view label, ToolGroup group,
             std::vector<AiTarget> needs, std::vector<ToolParam> params, bool switchable = false) {
    return {id, code, label, group, switchable, std::move(needs), std::move(params)};
}

// Three Number parameters per colour: key colour + "H", "S", "L", all labelled with the colour.
std::vector<ToolParam> hsl_params() {
    // The order matters: each colour here must stand at the index of its three keys in kKeys
    // divided by three.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kColours{{
        {"red", "Red"}, {"orange", "Orange"}, {"yellow", "Yellow"}, {"green", "Green"},
        {"aqua", "Aqua"}, {"blue", "Blue"}, {"purple", "Purple"}, {"magenta", "Magenta"},
    }};
    // Keys are views, so their texts are kept in constant storage.
    static constexpr std::array<std::string_view, 24> kKeys{
        "redH",   "redS",   "redL",   "orangeH", "orangeS", "orangeL", "yellowH",  "yellowS",
        "yellowL", "greenH", "greenS", "greenL",  "aquaH",   "aquaS",   "aquaL",    "blueH",
        "blueS",  "blueL",  "purpleH", "purpleS", "purpleL", "magentaH", "magentaS", "magentaL",
    };
    std::vector<ToolParam> params;
    params.reserve(kKeys.size());
    // Integer division picks the colour: indexes 0 to 2 give Red, 3 to 5 give Orange and 21 to 23
    // give Magenta. A key inserted out of its group of three would shift the labels of the keys
    // after it. The label is the same within a group, so only the key tells the three parameters
    // apart.
    for (std::size_t i = 0; i < kKeys.size(); ++i) params.push_back(bipolar(kKeys[i], kColours[i / 3].second));
    return params;
}

}  // namespace

// A value beyond the known groups gives an empty view instead of reading past the array.
std::string_view group_label(ToolGroup group) {
    auto code = static_cast<std::size_t>(group);
    return code < kGroupLabels.size() ? kGroupLabels[code] : std::string_view{};
}

// Each call makes a complete new vector, so pointers into one result do not belong to another;
// table() keeps the single copy that lookups use. Push order is the order in which callers of
// table() see the tools. Ids must be unique, while codes may repeat.
std::vector<ToolSpec> build_table() {
    std::vector<ToolSpec> rows;
    // The count is 20 + 8 + 13 + 7 + 3 over the five blocks below. It only avoids reallocation, so
    // a further row works without changing it, at the cost of a move.
    rows.reserve(51);

    // ---- Essentials ----
    rows.push_back(make_row("enhance", "DEV-17", "Enhance", G::Essentials, {T::Sky},
                       {percent("amount", "Enhance"), percent("sky", "Sky boost")}));
    // Exposure is spelled out with num because it needs its own limits, a fine step and a unit;
    // the other five use the common range. A given exposure of 7 is clamped to 5.
    rows.push_back(make_row("light", "DEV-01", "Light", G::Essentials, {},
                       {num("exposure", "Exposure", -5, 5, 0, 0.01, kEv), bipolar("contrast", "Contrast"),
                        bipolar("highlights", "Highlights"), bipolar("shadows", "Shadows"),
                        bipolar("whites", "Whites"), bipolar("blacks", "Blacks")}));
    rows.push_back(make_row("balance", "DEV-02", "White balance", G::Essentials, {},
                       {bipolar("temp", "Temperature"), bipolar("tint", "Tint")}));
    // The five curves call the same builder, but each default is a separate array. "zones" starts
    // as an empty object, and as Custom data all six pass through clamping unchanged.
    rows.push_back(make_row("curves", "DEV-03", "Curves", G::Essentials, {},
                       {curve("rgb", "RGB"), curve("luma", "Luminance"), curve("r", "Red"), curve("g", "Green"),
                        curve("b", "Blue"), custom("zones", "Zones", C::Data, empty_object)}));
    rows.push_back(make_row("color", "DEV-05", "Color", G::Essentials, {},
                       {bipolar("vibrance", "Vibrance"), bipolar("saturation", "Saturation"),
                        percent("cast", "Remove color cast")}));
    // The only row whose parameter list comes from a function: 8 colours times 3 keys make 24
    // parameters.
    rows.push_back(make_row("hsl", "DEV-04", "Color mixer", G::Essentials, {}, hsl_params()));
    // Hues are clamped and not wrapped: 370 becomes 360, not 10. Blending starts at 50, so a
    // stored 0 is a real change and stops the row from being neutral.
    rows.push_back(make_row("grade", "DEV-06", "Color grading", G::Essentials, {},
                       {num("shadowHue", "Shadow hue", 0, 360, 0, 1, kDeg), percent("shadowSat", "Shadow saturation"),
                        bipolar("shadowLum", "Shadow luminance"), num("midHue", "Mid hue", 0, 360, 0, 1, kDeg),
                        percent("midSat", "Mid saturation"), bipolar("midLum", "Mid luminance"),
                        num("highHue", "High hue", 0, 360, 0, 1, kDeg), percent("highSat", "High saturation"),
                        bipolar("highLum", "High luminance"), num("globalHue", "Global hue", 0, 360, 0, 1, kDeg),
                        percent("globalSat", "Global saturation"), bipolar("globalLum", "Global luminance"),
                        percent("blend", "Blending", 50), bipolar("balance", "Balance")}));
    rows.push_back(make_row("structure", "DEV-07", "Structure", G::Essentials, {T::Person},
                       {bipolar("amount", "Structure"), bipolar("clarity", "Clarity"), bipolar("texture", "Texture"),
                        toggle("protectPeople", "Leave people soft", true)}));
    // The radius cannot reach zero: a stored 0 is raised to 0.5. This row has the same code as the
    // one before it, which is fine because lookup goes by id.
    rows.push_back(make_row("sharpen", "DEV-07", "Sharpen", G::Essentials, {},
                       {percent("amount", "Amount"), num("radius", "Radius", 0.5, 3, 1, 0.1, kPx),
                        percent("detail", "Detail", 25), percent("masking", "Edges only")}));
    rows.push_back(make_row("denoise", "DEV-08", "Noise", G::Essentials, {},
                       {percent("luma", "Luminance"), percent("detail", "Keep detail", 50),
                        percent("chroma", "Color")}));
    rows.push_back(make_row("dehaze", "DEV-09", "Dehaze", G::Essentials, {}, {bipolar("amount", "Dehaze")}));
    // The only switchable row, marked by the final true. Its "enabled" starts as true, so the
    // default parameters count as active, and moving a colour slider has no bearing on the neutral
    // test. To turn the tool off, "enabled" has to be stored as false.
    rows.push_back(make_row("bw", "DEV-14", "Black and white", G::Essentials, {},
                       {toggle("enabled", "Convert to black and white", true), bipolar("red", "Red"),
                        bipolar("orange", "Orange"), bipolar("yellow", "Yellow"), bipolar("green", "Green"),
                        bipolar("aqua", "Aqua"), bipolar("blue", "Blue"), bipolar("purple", "Purple"),
                        bipolar("magenta", "Magenta"), num("toneHue", "Tone hue", 0, 360, 40, 1, kDeg),
                        percent("toneAmount", "Tone")},
                       true));
    rows.push_back(make_row("supercontrast", "DEV-15", "Zone contrast", G::Essentials, {},
                       {bipolar("highContrast", "High contrast"), bipolar("highBalance", "High balance"),
                        bipolar("midContrast", "Mid contrast"), bipolar("midBalance", "Mid balance"),
                        bipolar("shadowContrast", "Shadow contrast"), bipolar("shadowBalance", "Shadow balance")}));
    rows.push_back(make_row("harmony", "DEV-16", "Color harmony", G::Essentials, {},
                       {bipolar("brilliance", "Brilliance"), bipolar("warmth", "Warmth"),
                        percent("contrast", "Color contrast"), num("contrastHue", "Contrast hue", 0, 360, 0, 1, kDeg),
                        bipolar("splitWarm", "Warm areas"), bipolar("splitCool", "Cool areas"),
                        bipolar("shadowRed", "Shadows cyan-red"), bipolar("shadowGreen", "Shadows magenta-green"),
                        bipolar("shadowBlue", "Shadows yellow-blue"), bipolar("midRed", "Midtones cyan-red"),
                        bipolar("midGreen", "Midtones magenta-green"), bipolar("midBlue", "Midtones yellow-blue"),
                        bipolar("highRed", "Highlights cyan-red"), bipolar("highGreen", "Highlights magenta-green"),
                        bipolar("highBlue", "Highlights yellow-blue")}));
    // Size and feather start at 50 while the amount starts at 0. The neutral test has no special
    // regard for the amount: changing the feather alone already makes the row count as changed.
    rows.push_back(make_row("vignette", "DEV-18", "Vignette", G::Essentials, {},
                       {bipolar("amount", "Amount"), percent("size", "Size", 50), bipolar("roundness", "Roundness"),
                        percent("feather", "Feather", 50), percent("innerLight", "Inner light"),
                        custom("center", "Center", C::Point, middle_point)}));
    rows.push_back(make_row("lens", "DEV-10", "Lens", G::Essentials, {},
                       {bipolar("distortion", "Distortion"), bipolar("vignetting", "Vignetting"),
                        bipolar("caRed", "Red / cyan fringe"), bipolar("caBlue", "Blue / yellow fringe"),
                        percent("defringe", "Defringe")}));
    // All four parameters are Custom, so clamp_params fills in missing ones but does not check
    // those present. The defaults are one empty array and three empty strings.
    rows.push_back(make_row("erase", "DEV-19", "Erase", G::Essentials, {},
                       {strokes("strokes", "Strokes"), asset("result", "Result"), basis(),
                        asset("maskAsset", "Area used")}));
    rows.push_back(make_row("clone", "DEV-19", "Clone and heal", G::Essentials, {},
                       {custom("spots", "Spots", C::Spots, empty_list)}));
    // Lighten and darken strokes are kept in separate lists under separate keys, and both share
    // one amount.
    rows.push_back(make_row("dodgeburn", "DEV-20", "Dodge and burn", G::Essentials, {},
                       {percent("amount", "Amount", 50), strokes("light", "Lighten"), strokes("dark", "Darken")}));
    // The group argument decides where a tool belongs, not the block heading: this row stands
    // among the Essentials but is in the Quality group.
    rows.push_back(make_row("rawdetail", "DEV-22", "Raw detail", G::Quality, {}, {percent("amount", "Amount")}));

    // ---- Landscape ----
    rows.push_back(make_row("sky", "CRE-01", "Sky", G::Landscape, {T::Sky, T::Water, T::Depth},
                       {asset("asset", "Sky"), percent("amount", "Opacity", 100), bipolar("horizon", "Horizon"),
                        bipolar("offsetX", "Move"), toggle("flip", "Flip", false), percent("close", "Edge", 50),
                        percent("relight", "Relight scene", 40), percent("reflection", "Water reflection", 50),
                        percent("defocus", "Defocus"), bipolar("warmth", "Warmth"),
                        bipolar("brightness", "Brightness"), percent("haze", "Horizon haze", 20)}));
    rows.push_back(make_row("fog", "CRE-03", "Atmosphere", G::Landscape, {T::Depth},
                       {choice("type", "Type", kFogTypes, "fog"), percent("amount", "Amount"),
                        percent("depth", "Distance", 50), bipolar("lightness", "Lightness"),
                        bipolar("warmth", "Warmth")}));
    // Warmth uses num, since bipolar always starts at 0 and this one starts at 30. The sun
    // position is a fraction pair, (0.5, 0.2) by default, and is not clamped.
    rows.push_back(make_row("sunrays", "CRE-04", "Sun rays", G::Landscape, {T::Sky, T::Subject, T::Depth},
                       {custom("center", "Sun position", C::Point, sun_point), percent("amount", "Amount"),
                        percent("look", "Ray length", 60), num("warmth", "Warmth", -100, 100, 30),
                        percent("sun", "Sun size", 20), percent("penetration", "Pass through", 30),
                        num("rays", "Ray count", 4, 60, 24)}));
    rows.push_back(make_row("golden", "CRE-05", "Golden hour", G::Landscape, {},
                       {percent("amount", "Amount"), percent("saturation", "Saturation", 50),
                        bipolar("warmth", "Warmth")}));
    rows.push_back(make_row("foliage", "CRE-05", "Foliage", G::Landscape, {},
                       {bipolar("amount", "Foliage"), bipolar("hue", "Hue")}));
    // The last range lies wholly at or below zero: a given 3 becomes 0 and -30 becomes -18. The
    // default of -6 therefore sits inside the range and not at its end.
    rows.push_back(make_row("twilight", "CRE-06", "Twilight", G::Landscape, {T::Sky},
                       {percent("amount", "Amount"), bipolar("hue", "Blue to violet"), percent("glow", "Lights"),
                        num("horizon", "Horizon", -50, 50, 0, 1, kPct),
                        num("dawn", "Sun below horizon", -18, 0, -6, 1, kDeg)}));
    rows.push_back(make_row("water", "CRE-06", "Water", G::Landscape, {T::Water},
                       {percent("amount", "Color"), bipolar("hue", "Hue"), percent("smooth", "Smooth"),
                        bipolar("warmth", "Warmth")}));
    rows.push_back(make_row("relight", "CRE-07", "Relight", G::Landscape, {T::Depth},
                       {bipolar("near", "Near brightness"), bipolar("far", "Far brightness"),
                        percent("depth", "Split depth", 50), bipolar("nearWarmth", "Near warmth"),
                        bipolar("farWarmth", "Far warmth"), percent("smooth", "Transition", 50)}));

    // ---- Creative ----
    rows.push_back(make_row("starlight", "CRE-08", "Light stars", G::Creative, {T::Person, T::Skin},
                       {percent("amount", "Amount"), percent("size", "Size", 40), num("beams", "Beams", 4, 16, 8, 2),
                        num("rotate", "Rotation", 0, 90, 0, 1, kDeg), percent("glow", "Glow", 30),
                        percent("threshold", "Light threshold", 80)}));
    rows.push_back(make_row("depthlight", "CRE-12", "Depth light", G::Creative, {T::Depth},
                       {percent("amount", "Amount"), percent("focus", "Distance", 20), percent("width", "Width", 40),
                        bipolar("warmth", "Warmth")}));
    rows.push_back(make_row("dramatic", "CRE-09", "Dramatic", G::Creative, {},
                       {percent("amount", "Amount"), percent("contrast", "Local contrast", 40),
                        bipolar("brightness", "Brightness"), percent("saturation", "Saturation", 30)}));
    // Amount starts at 100, so a look that is chosen applies with full opacity value unless the
    // parameter is given. With the asset still empty the row is neutral.
    rows.push_back(make_row("lut", "CRE-09", "Film looks", G::Creative, {},
                       {asset("asset", "Look"), percent("amount", "Amount", 100), bipolar("contrast", "Contrast"),
                        bipolar("saturation", "Saturation")}));
    // The two hues start apart, at 45 and 220, so resetting a parameter must go back to its table
    // default and not to 0.
    rows.push_back(make_row("toning", "CRE-09", "Toning", G::Creative, {},
                       {percent("amount", "Amount"), num("highHue", "Highlights hue", 0, 360, 45, 1, kDeg),
                        percent("highSat", "Highlights saturation", 30),
                        num("lowHue", "Shadows hue", 0, 360, 220, 1, kDeg),
                        percent("lowSat", "Shadows saturation", 30), bipolar("balance", "Balance")}));
    rows.push_back(make_row("matte", "CRE-09", "Matte", G::Creative, {},
                       {percent("amount", "Amount"), percent("fade", "Fade", 40), bipolar("contrast", "Contrast"),
                        percent("toneAmount", "Tone"), num("toneHue", "Tone hue", 0, 360, 220, 1, kDeg)}));
    rows.push_back(make_row("mystical", "CRE-09", "Soft dream", G::Creative, {},
                       {percent("amount", "Amount"), percent("shadows", "Keep shadows", 50),
                        bipolar("warmth", "Warmth"), percent("saturation", "Saturation", 20)}));
    // The option "glow" has the same text as the row's id; the two are unrelated, as one is a
    // parameter value and the other the lookup key.
    rows.push_back(make_row("glow", "CRE-09", "Glow", G::Creative, {},
                       {choice("type", "Type", kGlowTypes, "glow"), percent("amount", "Amount"),
                        percent("radius", "Size", 40), bipolar("brightness", "Brightness"),
                        bipolar("warmth", "Warmth")}));
    rows.push_back(make_row("grain", "CRE-09", "Film grain", G::Creative, {},
                       {percent("amount", "Amount"), percent("size", "Size", 25),
                        percent("roughness", "Roughness", 50)}));
    // A given colour needs all six digits: "#fff" is refused and the default stays, while
    // "#FF3D81" is accepted and kept in the case it was given.
    rows.push_back(make_row("neon", "CRE-09", "Neon", G::Creative, {T::Subject},
                       {percent("amount", "Amount"), color("colorA", "Color A", "#ff3d81"),
                        color("colorB", "Color B", "#19d3ff"), num("angle", "Angle", 0, 360, 0, 1, kDeg),
                        percent("spill", "Spill", 50)}));
    // The angle is clamped at both ends, so 270 becomes 180 and not -90. Callers that turn past
    // the end must wrap the angle before storing it.
    rows.push_back(make_row("blur", "CRE-10", "Blur", G::Creative, {T::Subject},
                       {choice("type", "Type", kBlurTypes, "gaussian"), percent("amount", "Amount"),
                        num("angle", "Angle", -180, 180, 0, 1, kDeg), percent("focus", "Sharp band", 25),
                        custom("center", "Center", C::Point, middle_point),
                        toggle("protect", "Keep subject sharp", true)}));
    rows.push_back(make_row("match", "CRE-11", "Match color", G::Creative, {},
                       {asset("asset", "Reference"), percent("amount", "Amount", 80),
                        percent("keepLuma", "Keep brightness", 50)}));
    // Scale runs from 10 to 400 around a default of 100, so 0 cannot be stored through clamping.
    // The two toggles are separate parameters, and nothing in the table stops both from being
    // true.
    rows.push_back(make_row("overlay", "CRE-02", "Overlay", G::Creative, {T::Subject, T::Sky},
                       {asset("asset", "Image"), percent("amount", "Opacity", 80),
                        choice("blend", "Blend", kOverlayBlends, "screen"), bipolar("x", "Move X"),
                        bipolar("y", "Move Y"), num("scale", "Scale", 10, 400, 100, 1, kPct),
                        num("rotate", "Rotation", -180, 180, 0, 1, kDeg), toggle("behind", "Behind subject", false),
                        toggle("sky", "In the sky only", false)}));

    // ---- Portrait ----
    rows.push_back(make_row("skin", "POR-01", "Skin", G::Portrait, {T::Skin},
                       {percent("smooth", "Smooth"), percent("texture", "Keep texture", 60),
                        percent("shine", "Remove shine"), percent("blemish", "Remove blemishes"),
                        percent("even", "Even tone")}));
    // Slim and eye size work in both directions from 0; the other parameters start at the lower
    // end of their range.
    rows.push_back(make_row("face", "POR-02", "Face", G::Portrait, {T::Landmarks},
                       {percent("light", "Face light"), bipolar("slim", "Slim face"),
                        percent("eyeWhiten", "Whiten eyes"), bipolar("eyeSize", "Eye size"),
                        percent("iris", "Brighten iris"), percent("darkCircles", "Dark circles"),
                        percent("redEye", "Red eye"), percent("lips", "Lip color"), percent("teeth", "Whiten teeth")}));
    rows.push_back(make_row("body", "POR-03", "Body", G::Portrait, {T::Person},
                       {bipolar("shape", "Slim body"), bipolar("waist", "Slim waist")}));
    rows.push_back(make_row("bokeh", "POR-04", "Background blur", G::Portrait, {T::Depth, T::Subject},
                       {percent("amount", "Amount"), percent("focus", "Focus depth", 20),
                        percent("brightness", "Highlight bloom", 30),
                        choice("shape", "Highlight shape", kBokehShapes, "round"),
                        percent("edge", "Edge softness", 30)}));
    // The angle starts at -45, so an absent angle and a stored 0 are different settings. Both
    // choices are matched against their own option list.
    rows.push_back(make_row("studio", "POR-05", "Studio light", G::Portrait, {T::Depth, T::Subject, T::Landmarks},
                       {choice("setup", "Setup", kStudioSetups, "soft"), percent("amount", "Amount"),
                        num("angle", "Angle", -180, 180, -45, 1, kDeg), color("colorA", "Light color", "#fff1df"),
                        color("colorB", "Second color", "#7fb2ff"), percent("background", "Darken background"),
                        choice("gobo", "Pattern", kStudioGobos, "none")}));
    rows.push_back(make_row("highkey", "POR-06", "High key", G::Portrait, {},
                       {percent("amount", "Amount"), percent("contrast", "Contrast", 30), percent("glow", "Glow", 20),
                        percent("saturation", "Saturation", 50)}));
    // The colour has a default even while the mode is "none"; clamping treats each parameter alone
    // and does not drop those the mode leaves unused.
    rows.push_back(make_row("background", "POR-07", "Background", G::Portrait, {T::Subject},
                       {choice("mode", "Fill", kBackgroundModes, "none"), color("color", "Color", "#ffffff"),
                        asset("asset", "Image"), bipolar("imgX", "Image left-right"),
                        bipolar("imgY", "Image up-down"), num("imgScale", "Image size", 50, 300, 100, 1, kPct),
                        bipolar("edge", "Edge"), percent("feather", "Feather", 10),
                        percent("bgBlur", "Blur background"), percent("match", "Match light"),
                        strokes("refine", "Edge brush")}));

    // ---- Quality ----
    rows.push_back(make_row("aidenoise", "AI-01", "AI noise removal", G::Quality, {},
                       {percent("amount", "Amount"), percent("detail", "Keep grain", 10), asset("result", "Result"),
                        basis(), toggle("best", "Best quality at export", false)}));
    rows.push_back(make_row("aisharpen", "AI-02", "AI sharpen", G::Quality, {},
                       {choice("blur", "Blur", kSharpenBlurs, "shake"), percent("amount", "Amount"),
                        asset("result", "Result"), basis(), asset("maskAsset", "Area used"),
                        toggle("best", "Best quality at export", false)}));
    // Amount, scratches and the fading toggle start above zero or on. Code that adds this tool
    // with default_params therefore gets those values, though the neutral test still counts them
    // as unchanged.
    rows.push_back(make_row("restore", "AI-04", "Restore old photo", G::Quality, {},
                       {percent("amount", "Amount", 100), percent("scratches", "Scratch removal", 60),
                        toggle("fade", "Repair fading", true), toggle("colorize", "Colorize", false),
                        asset("result", "Result"), basis(), asset("maskAsset", "Area used")}));
    return rows;
}

std::span<const ToolSpec> table() {
    // A function-local static is initialised once, and concurrent first callers wait for it.
    static const std::vector<ToolSpec> rows = build_table();
    // The span and the pointers taken from it stay valid after return, because the vector is
    // static and is not modified once built.
    return rows;
}

// Compares ids exactly and case-sensitively, row by row. An unknown id gives null, which callers
// must test; a found row belongs to the table and must not be freed.
const ToolSpec* find(std::string_view id) {
    for (const ToolSpec& row : table())
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace tools
}  // namespace vantorel
