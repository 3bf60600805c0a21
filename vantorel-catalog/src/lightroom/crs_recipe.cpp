// Lightroom develop settings to a recipe: one table of keys per tool where Lightroom's keys map
// onto parameters, and the few steps that compute their values.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog::lightroom {

namespace {

using Entries = std::vector<ParamEntry>;
using Number = std::optional<double>;

// An absent number stays absent instead of becoming 0, so push_edit can tell a setting the photo
// lacks from one set to zero.
std::optional<json::Value> json_number(Number n) {
    if (!n) return std::nullopt;
    return json::Value(*n);
}

// A parameter taken unchanged from one key.
struct KeyRow {
    std::string_view param;
    std::string_view key;
};

// Makes one entry per row in table order, including rows whose key is missing; those entries carry
// no value and push_edit drops them.
Entries entries_from(const DevelopSettings& s, std::span<const KeyRow> rows) {
    Entries entries;
    entries.reserve(rows.size());
    for (const KeyRow& row : rows) entries.push_back({std::string(row.param), json_number(s.number(row.key))});
    return entries;
}

// Notes stay unique and in the order they were first added, so several steps can add the same text
// without the list repeating it.
void append_note(std::vector<std::string>& notes, std::string_view note) {
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.emplace_back(note);
}

// ---- tone ----

// The process 2012 key and, for older photos, the value made from the keys of earlier processes.
struct ToneRow {
    std::string_view param;
    std::string_view key2012;
    // A plain function pointer, so the lambdas in the table may not capture anything; each gets
    // its numbers from the settings passed in.
    Number (*older)(const DevelopSettings&);
};

// Each row pairs one parameter with its two sources. convert_tone picks one column for the whole
// table, so a lambda here runs only for photos judged to be older.
constexpr ToneRow kToneRows[] = {
    {"exposure", "Exposure2012",
     [](const DevelopSettings& s) -> Number {
         const Number exposure = s.number("Exposure");
         const Number brightness = s.number("Brightness");
         if (!exposure && !brightness) return std::nullopt;
         // Brightness counts from 50 and is scaled by 100: Exposure 1.0 with Brightness 100 gives
         // 1.0 + 0.5 = 1.5. A missing Brightness adds 0; running it through the formula as 0 would
         // darken the photo by 0.5.
         return exposure.value_or(0) + (brightness ? (*brightness - 50) / 100 : 0);
     }},
    {"contrast", "Contrast2012",
     [](const DevelopSettings& s) -> Number {
         // The older contrast is taken as neutral at 25, so 25 becomes 0 and 50 becomes 25.
         if (const Number v = s.number("Contrast")) return *v - 25;
         return std::nullopt;
     }},
    {"highlights", "Highlights2012",
     [](const DevelopSettings& s) -> Number {
         // The sign turns because more recovery means darker highlights: 40 becomes -40.
         if (const Number v = s.number("HighlightRecovery")) return -*v;
         return std::nullopt;
     }},
    {"shadows", "Shadows2012", [](const DevelopSettings& s) { return s.number("FillLight"); }},
    {"whites", "Whites2012", [](const DevelopSettings&) -> Number { return std::nullopt; }},  // none before 2012
    {"blacks", "Blacks2012",
     [](const DevelopSettings& s) -> Number {
         // The scale is reversed around 5: Shadows 5 gives 0, 25 gives -30 and 0 gives 7.5.
         if (const Number v = s.number("Shadows")) return (5 - *v) * 1.5;
         return std::nullopt;
     }},
};

void convert_tone(const DevelopSettings& s, std::vector<Edit>& edits) {
    // Presence decides, not value: an Exposure of 0 still marks the photo as older, while any
    // Exposure2012 keeps it on the 2012 keys. The choice holds for all rows, so the two scales are
    // not mixed within one edit.
    const bool older = !s.number("Exposure2012") && (s.number("Exposure") || s.number("Brightness"));
    Entries entries;
    for (const ToneRow& row : kToneRows)
        entries.push_back({std::string(row.param), json_number(older ? row.older(s) : s.number(row.key2012))});
    push_edit(edits, "light", entries);
}

// ---- white balance ----

// The mired scale around daylight: 1,000,000 / 5,500 K is 0 and each step away counts half.
constexpr double kDaylightMired = 181.8181818181818;
// Smaller values are not treated as a colour temperature. The limit also keeps zero and negative
// numbers out of the division in convert_balance.
constexpr double kLowestKelvin = 1500;

// Tries the sources from most to least exact: nothing for "As Shot", then relative offsets, then
// an absolute temperature. "Auto" leaves just a note, and only when neither kind of number could
// be used.
void convert_balance(const DevelopSettings& s, std::vector<Edit>& edits, std::vector<std::string>& notes) {
    const std::string_view mode = s.text("WhiteBalance").value_or("Custom");
    // Leaves before the temperature keys are looked at, so numbers stored next to "As Shot" do not
    // turn into an edit.
    if (mode == "As Shot") return;
    const Number inc_temp = s.number("IncrementalTemperature");
    const Number inc_tint = s.number("IncrementalTint");
    // One of the two offsets is enough; the other is left out of the edit if missing. These values
    // pass through unchanged, so no note about approximation is added.
    if (inc_temp || inc_tint) {
        push_edit(edits, "balance", {{"temp", json_number(inc_temp)}, {"tint", json_number(inc_tint)}});
        return;
    }
    Number kelvin = s.number("Temperature");
    if (!kelvin) kelvin = s.number("ColorTemperature");
    if (kelvin && *kelvin >= kLowestKelvin) {
        // Warmer settings have higher Kelvin and fewer mired, so the result rises with Kelvin:
        // 5,500 K gives 0, 10,000 K gives about 40.9, and 2,000 K gives about -159, which is held
        // at -100.
        const double temp = std::clamp(0.5 * (kDaylightMired - 1'000'000 / *kelvin), -100.0, 100.0);
        const Number tint = s.number("Tint");
        // Tint is scaled to about two thirds, so 30 becomes 20.1. A missing tint stays missing and
        // is not sent as 0.
        push_edit(edits, "balance", {{"temp", json::Value(temp)}, {"tint", json_number(tint ? Number(*tint * 0.67) : tint)}});
        append_note(notes, "white balance is approximate");
    } else if (mode == "Auto") {
        append_note(notes, "automatic white balance");
    }
}

// ---- colour, black and white, mixer ----

constexpr KeyRow kColorRows[] = {{"vibrance", "Vibrance"}, {"saturation", "Saturation"}};

// Lightroom's eight mixer colours and the parameter word of each.
struct MixerColour {
    std::string_view lightroom;
    std::string_view param;
};
constexpr std::array<MixerColour, 8> kMixerColours{{
    {"Red", "red"}, {"Orange", "orange"}, {"Yellow", "yellow"}, {"Green", "green"},
    {"Aqua", "aqua"}, {"Blue", "blue"}, {"Purple", "purple"}, {"Magenta", "magenta"},
}};

// Either sign is enough. develop_to_recipe uses the answer to choose between the black and white
// mixer and the colour mixer.
bool is_black_and_white(const DevelopSettings& s) {
    return s.flag("ConvertToGrayscale") || s.text("Treatment").value_or("") == "Black & White";
}

// Black and white is on by being there, so it is kept even when its mixer is neutral.
void convert_black_and_white(const DevelopSettings& s, std::vector<Edit>& edits) {
    json::Object params;
    params.insert_or_assign("enabled", true);
    for (const MixerColour& c : kMixerColours)
        if (const Number v = s.number("GrayMixer" + std::string(c.lightroom)))
            params.insert_or_assign(std::string(c.param), *v);
    // Added directly because push_edit would discard parameters that tools::is_neutral accepts as
    // neutral, and the conversion to grey would be lost with them.
    edits.push_back(Edit::new_("bw", std::move(params)));
}

// Builds 24 entries, eight colours times three channels, by joining names: "red" + "H" is read
// from "HueAdjustment" + "Red". A new colour or channel therefore needs only a table row, provided
// its names follow the same pattern.
void convert_mixer(const DevelopSettings& s, std::vector<Edit>& edits) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kChannels{{
        {"H", "HueAdjustment"}, {"S", "SaturationAdjustment"}, {"L", "LuminanceAdjustment"}}};
    Entries entries;
    for (const MixerColour& c : kMixerColours)
        for (const auto& [suffix, prefix] : kChannels)
            entries.push_back({std::string(c.param) + std::string(suffix),
                               json_number(s.number(std::string(prefix) + std::string(c.lightroom)))});
    push_edit(edits, "hsl", entries);
}

// ---- curves ----

void convert_curves(const DevelopSettings& s, std::vector<Edit>& edits) {
    // The second column holds the suffix that tone_curve appends to its key names, not a full key.
    // The empty suffix selects the curve shared by all channels.
    static constexpr KeyRow kCurves[] = {{"rgb", ""}, {"r", "Red"}, {"g", "Green"}, {"b", "Blue"}};
    Entries entries;
    for (const KeyRow& c : kCurves) entries.push_back({std::string(c.param), tone_curve(s, c.key)});
    push_edit(edits, "curves", entries);
}

// ---- colour grading ----

constexpr KeyRow kGradeRows[] = {
    {"shadowHue", "SplitToningShadowHue"},  {"shadowSat", "SplitToningShadowSaturation"},
    {"shadowLum", "ColorGradeShadowLum"},   {"midHue", "ColorGradeMidtoneHue"},
    {"midSat", "ColorGradeMidtoneSat"},     {"midLum", "ColorGradeMidtoneLum"},
    {"highHue", "SplitToningHighlightHue"}, {"highSat", "SplitToningHighlightSaturation"},
    {"highLum", "ColorGradeHighlightLum"},  {"globalHue", "ColorGradeGlobalHue"},
    {"globalSat", "ColorGradeGlobalSat"},   {"globalLum", "ColorGradeGlobalLum"},
    {"blend", "ColorGradeBlending"},        {"balance", "SplitToningBalance"},
};
// These keys decide whether there is a grade at all. They repeat names from kGradeRows, so a key
// renamed there must be renamed here too.
constexpr std::string_view kGradeSaturations[] = {"SplitToningShadowSaturation", "SplitToningHighlightSaturation",
                                                  "ColorGradeMidtoneSat", "ColorGradeGlobalSat"};

// Treats a missing key and an explicit 0 alike, which suits amounts that switch a whole tool on or
// off.
bool present_and_not_zero(const DevelopSettings& s, std::string_view key) {
    const Number v = s.number(key);
    return v && *v != 0;
}

void convert_grade(const DevelopSettings& s, std::vector<Edit>& edits) {
    const bool graded = std::any_of(std::begin(kGradeSaturations), std::end(kGradeSaturations),
                                    [&](std::string_view key) { return present_and_not_zero(s, key); });
    // One saturation other than zero brings over the whole table, including blend, balance and the
    // values of zones whose own saturation is zero.
    if (graded) push_edit(edits, "grade", entries_from(s, kGradeRows));
}

// ---- detail ----

void convert_structure(const DevelopSettings& s, std::vector<Edit>& edits) {
    // The newer key wins whenever it is present, even at 0; the older one is read only when
    // Clarity2012 is missing.
    Number clarity = s.number("Clarity2012");
    if (!clarity) clarity = s.number("Clarity");
    push_edit(edits, "structure", {{"clarity", json_number(clarity)}, {"texture", json_number(s.number("Texture"))}});
}

// A missing key counts as holding the default, so a photo that stores only Sharpness 40 is still
// recognised as untouched.
bool absent_or(const Number& v, double value) { return !v || *v == value; }

void convert_sharpen(const DevelopSettings& s, std::vector<Edit>& edits) {
    const double sharpness = s.number("Sharpness").value_or(0);
    const Number radius = s.number("SharpenRadius");
    const Number detail = s.number("SharpenDetail");
    const Number masking = s.number("SharpenEdgeMasking");
    // Lightroom applies this to every raw photo; it is not the user's edit.
    const bool lightroom_default =
        sharpness == 40 && absent_or(radius, 1) && absent_or(detail, 25) && absent_or(masking, 0);
    // One changed value is enough to keep the edit: Sharpness 40 with radius 1 is dropped, but
    // with radius 1.4 it goes on as amount 27, from 40 / 1.5 rounded.
    if (lightroom_default || sharpness <= 0) return;
    push_edit(edits, "sharpen",
              {{"amount", json::Value(std::round(sharpness / 1.5))},
               {"radius", json_number(radius)},
               {"detail", json_number(detail)},
               {"masking", json_number(masking)}});
}

void convert_denoise(const DevelopSettings& s, std::vector<Edit>& edits) {
    const double luma = s.number("LuminanceSmoothing").value_or(0);
    const double chroma = s.number("ColorNoiseReduction").value_or(0);
    // 25 is Lightroom's default colour noise reduction.
    if (luma == 0 && (chroma == 0 || chroma == 25)) return;
    // Past the check above both strengths are sent together, so with luma 10 a default chroma of
    // 25 is included as well. Only the detail value may be left out.
    push_edit(edits, "denoise",
              {{"luma", json::Value(luma)},
               {"detail", json_number(s.number("LuminanceNoiseReductionDetail"))},
               {"chroma", json::Value(chroma)}});
}

// ---- effects ----

constexpr KeyRow kVignetteRows[] = {{"amount", "PostCropVignetteAmount"}, {"size", "PostCropVignetteMidpoint"},
                                    {"roundness", "PostCropVignetteRoundness"}, {"feather", "PostCropVignetteFeather"}};
constexpr KeyRow kGrainRows[] = {{"amount", "GrainAmount"}, {"size", "GrainSize"}, {"roughness", "GrainFrequency"}};

// ---- geometry ----

float f32_or_zero(const DevelopSettings& s, std::string_view key) {
    // The geometry fields are floats, so the double is narrowed here; a missing key means no
    // correction.
    return json::nearest_f32(s.number(key).value_or(0));
}

// Sets g.angle outright, so it must run before convert_crop, which adds the crop's own angle to
// it.
void convert_perspective(const DevelopSettings& s, Geometry& g) {
    g.vertical = f32_or_zero(s, "PerspectiveVertical");
    g.horizontal = f32_or_zero(s, "PerspectiveHorizontal");
    g.scaleX = f32_or_zero(s, "PerspectiveAspect");
    g.angle = f32_or_zero(s, "PerspectiveRotate");
}

void convert_crop(const DevelopSettings& s, Geometry& g) {
    // Only a HasCrop that is present and off ends the step. When the key is missing, the edges
    // below decide.
    if (s.contains("HasCrop") && !s.flag("HasCrop")) return;
    const Number left = s.number("CropLeft");
    const Number top = s.number("CropTop");
    const Number right = s.number("CropRight");
    const Number bottom = s.number("CropBottom");
    // All four edges are needed, because width and height come from pairs of them; a partial set
    // is ignored, together with its angle.
    if (!left || !top || !right || !bottom) return;
    const double angle = s.number("CropAngle").value_or(0);
    // Edges at 0, 0, 1, 1 with no angle describe the full frame, so crop and aspect keep their
    // initial values. An angle alone is enough to go on.
    if (!(*left > 0 || *top > 0 || *right < 1 || *bottom < 1 || angle != 0)) return;
    // Stored as left, top, width and height: edges 0.1 and 0.9 give a width of 0.8. The lower
    // limit of 0.05 also catches a right edge at or left of the left one, which would otherwise
    // give a zero or negative size.
    g.crop = {json::nearest_f32(*left), json::nearest_f32(*top),
              json::nearest_f32(std::clamp(*right - *left, 0.05, 1.0)),
              json::nearest_f32(std::clamp(*bottom - *top, 0.05, 1.0))};
    // Perspective rotation and crop angle share this one field, so they are summed before the
    // limit is applied: 40 and 10 give 45, not 50.
    g.angle = std::clamp(g.angle + json::nearest_f32(angle), -45.0f, 45.0f);
    g.aspect = "free";
}

// ---- what is not brought over ----

struct NoteGroup {
    std::array<std::string_view, 4> keys;  // empty views pad the shorter groups
    std::string_view note;
};
constexpr NoteGroup kNoteGroups[] = {
    {{"MaskGroupBasedCorrections", "PaintBasedCorrections", "GradientBasedCorrections",
      "CircularGradientBasedCorrections"},
     "masks"},
    {{"RetouchInfo", "RetouchAreas"}, "spot removal"},
    {{"Look", "RGBTable"}, "look profile"},
};

// Whether the value says the photo uses the feature (an empty table or text does not).
bool holds_something(const SettingValue& v) {
    if (v.as_number() || v.as_flag()) return true;
    if (const auto* list = v.as_numbers()) return !list->empty();
    // Text made only of white space counts as empty, so it does not raise a note.
    if (const std::string* text = v.as_text()) return !trim_unicode(*text).empty();
    return false;
}

// One used key is enough for its group's note, and a group is named once however many of its keys
// are in use.
void list_not_brought_over(const DevelopSettings& s, std::vector<std::string>& notes) {
    for (const NoteGroup& group : kNoteGroups) {
        const bool used = std::any_of(group.keys.begin(), group.keys.end(), [&](std::string_view key) {
            // The padding views are skipped before the lookup, so they are never searched for as
            // keys.
            const SettingValue* v = key.empty() ? nullptr : s.find(key);
            return v && holds_something(*v);
        });
        if (used) append_note(notes, group.note);
    }
    // Kept apart from the groups because here the flag must be on; the key merely being there says
    // nothing about use.
    if (s.flag("LensProfileEnable")) append_note(notes, "lens profile");
}

}  // namespace

// The common gate for tools that are off unless changed: entries without a value are dropped, and
// no edit is added if nothing remains or the tool finds the result neutral. Edits keep the order
// in which the converters call this.
void push_edit(std::vector<Edit>& edits, std::string_view tool, const std::vector<ParamEntry>& entries) {
    std::vector<json::Object::Member> members;
    for (const ParamEntry& e : entries)
        if (e.value) members.emplace_back(e.key, *e.value);
    if (members.empty()) return;
    Edit edit = Edit::new_(tool, json::Object::from_members(std::move(members)));
    if (!tools::is_neutral(tool, edit.params)) edits.push_back(std::move(edit));
}

// Turns a flat list x0, y0, x1, y1 into sorted points between 0 and 1. Gives nothing for a missing
// key, a value that is not a number list, a malformed list, or a curve that changes nothing.
std::optional<json::Value> curve_points(const DevelopSettings& settings, std::string_view key) {
    const SettingValue* value = settings.find(key);
    const SettingValue::Numbers* list = value ? value->as_numbers() : nullptr;
    // Four numbers are two points, the least that make a curve. An odd count would leave an x
    // without its y, and the loop below would read past the end.
    if (!list || list->size() < 4 || list->size() % 2 != 0) return std::nullopt;
    std::vector<std::pair<double, double>> points;
    points.reserve(list->size() / 2);
    for (std::size_t i = 0; i < list->size(); i += 2)
        points.emplace_back(std::clamp((*list)[i] / 255, 0.0, 1.0), std::clamp((*list)[i + 1] / 255, 0.0, 1.0));
    // The sort is stable so that points with equal x keep their file order, and the loop below
    // then keeps the first of them.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> kept;
    // Drops points whose x nearly equals that of the last kept one. The limit of 0.0001 is about
    // 0.026 on the 0 to 255 scale, so neighbouring whole numbers stay separate.
    for (const auto& p : points)
        if (kept.empty() || std::abs(p.first - kept.back().first) >= 0.0001) kept.push_back(p);
    // Checked again because merging can shrink the list: 0, 0, 0, 255 has two points at the same x
    // and ends with one.
    if (kept.size() < 2) return std::nullopt;
    // The tolerance is about half a step of 1/255, so a point moved by one whole step, such as 128
    // to 129, already counts as a change.
    const bool identity =
        std::all_of(kept.begin(), kept.end(), [](const auto& p) { return std::abs(p.first - p.second) < 0.002; });
    if (identity) return std::nullopt;
    json::Array curve;
    curve.reserve(kept.size());
    for (const auto& [x, y] : kept) curve.push_back(json::Array{x, y});
    return json::Value(std::move(curve));
}

// The suffix names the channel: "Red" looks up ToneCurvePV2012Red first and then ToneCurveRed.
std::optional<json::Value> tone_curve(const DevelopSettings& settings, std::string_view suffix) {
    if (auto curve = curve_points(settings, "ToneCurvePV2012" + std::string(suffix))) return curve;
    return curve_points(settings, "ToneCurve" + std::string(suffix));
}

// Runs the converters in a fixed order, which becomes the order of the edits and of the notes.
// With with_crop false the perspective values are still set, but crop, crop angle and aspect are
// left alone.
DevelopConversion develop_to_recipe(const DevelopSettings& s, bool with_crop) {
    DevelopConversion out;
    std::vector<Edit> edits;
    convert_tone(s, edits);
    convert_balance(s, edits, out.not_brought_over);
    push_edit(edits, "color", entries_from(s, kColorRows));
    // Only one of the two mixers is converted, so a black and white photo carries no colour mixer
    // edit even if its colour keys are set.
    if (is_black_and_white(s)) convert_black_and_white(s, edits);
    else convert_mixer(s, edits);
    convert_curves(s, edits);
    convert_grade(s, edits);
    convert_structure(s, edits);
    convert_sharpen(s, edits);
    convert_denoise(s, edits);
    push_edit(edits, "dehaze", {{"amount", json_number(s.number("Dehaze"))}});
    // Vignette and grain depend on their amount: size, feather or roughness stored beside an
    // amount of zero makes no edit.
    if (present_and_not_zero(s, "PostCropVignetteAmount")) push_edit(edits, "vignette", entries_from(s, kVignetteRows));
    if (present_and_not_zero(s, "GrainAmount")) push_edit(edits, "grain", entries_from(s, kGrainRows));

    out.recipe.edits = std::move(edits);
    convert_perspective(s, out.recipe.geometry);
    if (with_crop) convert_crop(s, out.recipe.geometry);
    list_not_brought_over(s, out.not_brought_over);
    // Comes last so that it sees both the edits and the final geometry.
    out.recipe = Recipe::sanitize(std::move(out.recipe));
    return out;
}

}  // namespace vantorel::catalog::lightroom
