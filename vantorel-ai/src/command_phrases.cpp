// The phrase rules: what each kind of phrase changes, relative to the photo's current values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "command_internal.hpp"
#include "vantorel/ai/command.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ai::command {

namespace {

using Params = std::vector<std::pair<std::string, json::Value>>;

// Whole numbers, halves away from zero.
double r(double x) { return std::round(x); }
// Limits the top end only; negative values pass through.
double cap(double x) { return std::min(x, 100.0); }

// A plain substring test, so "saturat" is found in both "saturated" and "saturation".
bool contains(std::string_view clause, std::string_view part) { return clause.find(part) != std::string_view::npos; }

// The rules of one phrase for one clause.
class Rules {
public:
    // Row and context are held by reference and must outlive the object; phrase_changes uses it up
    // within one expression.
    Rules(const PhraseRow& row, const PhraseContext& context) : row_(row), ctx_(context) {}

    std::vector<EditChange> changes();

private:
    double L() const { return ctx_.intensity; }
    double D() const { return ctx_.direction; }
    bool has(std::string_view word) const { return has_word(ctx_.clause, word); }

    // Dereferences the recipe unchecked, relying on phrase_changes to return early when it is
    // null.
    double current(std::string_view tool, std::string_view key, Region region) const {
        return current_number(*ctx_.recipe, tool, key, region);
    }

    // Without a number c + F × S × L; a step number adds itself when below zero, else F times
    // itself; an absolute number is the value.
    double step_value(double c, double factor, double step) const {
        // From a current 10 with factor 1, step 16 and intensity 0.5 this gives 10 + 8 = 18.
        if (!ctx_.has_number) return c + factor * step * L();
        if (ctx_.absolute) return ctx_.number;
        // A negative number already carries its sign, so the factor is left out. With factor -1
        // and a current 10, both 20 and -20 give -10.
        return ctx_.number < 0 ? c + ctx_.number : c + factor * ctx_.number;
    }
    double step_value(std::string_view tool, std::string_view key, Region region, double factor,
                      double step) const {
        return step_value(current(tool, key, region), factor, step);
    }

    // Appends one change per call, so the order of calls is the order in which apply_plan later
    // applies them.
    void add(std::string_view tool, Region region, std::initializer_list<std::pair<std::string_view, json::Value>> params) {
        EditChange change;
        change.tool = std::string(tool);
        change.region = region;
        for (const auto& [key, value] : params) change.params.emplace_back(std::string(key), value);
        out_.push_back(std::move(change));
    }

    static json::Value n(double x) { return json_number(x); }

    void warmth(double x);
    void brightness(double x, double direction);
    void colour();

    const PhraseRow& row_;
    const PhraseContext& ctx_;
    std::vector<EditChange> out_;
};

// The sign x (1 for warm, -1 for cool) is multiplied by the direction, so a cool phrase with
// direction -1 warms the photo.
void Rules::warmth(double x) {
    double f = x * D();
    if (ctx_.tone != Tone::None) {
        double hue = f > 0 ? 38 : 218;
        // With a tone set, the grade covers the whole photo whatever the region, and hue and
        // saturation replace earlier values. A number in the clause has no effect here.
        if (ctx_.tone == Tone::Shadows)
            add("grade", kWholePhoto, {{"shadowHue", n(hue)}, {"shadowSat", n(r(14 * L()))}});
        else
            add("grade", kWholePhoto, {{"highHue", n(hue)}, {"highSat", n(r(14 * L()))}});
        return;
    }
    // Warm at intensity 1.8 from a current 0 gives 16 × 1.8 = 28.8.
    add("balance", ctx_.region, {{"temp", n(step_value("balance", "temp", ctx_.region, f, 16))}});
}

// The direction is a parameter rather than D() because the exposure complaints pass a fixed sign.
// The tone picks shadows, highlights or, with none, exposure, and one value is changed.
void Rules::brightness(double x, double direction) {
    double f = x * direction;
    Region at = ctx_.region;
    switch (ctx_.tone) {
        case Tone::Shadows: add("light", at, {{"shadows", n(step_value("light", "shadows", at, f, 25))}}); return;
        case Tone::Highlights:
            add("light", at, {{"highlights", n(step_value("light", "highlights", at, f, 25))}});
            return;
        case Tone::None: break;
    }
    add("light", at, {{"exposure", n(step_value("light", "exposure", at, f, 0.4))}});
}

void Rules::colour() {
    const double h = row_.hue;
    const std::string key = std::string(row_.colour) + "S";
    const Region at = ctx_.region;
    // This case comes before the tone check, so a bluer sky gets the HSL treatment even when a
    // tone is set. A number steers blueS alone; the other values follow the intensity. At
    // intensity 1 without a number, blueS rises by 26, blueL drops by 14 and temp drops by 22.
    if (row_.colour == "blue" && at == kSky && D() > 0) {
        add("hsl", kSky,
            {{"blueS", n(step_value("hsl", "blueS", kSky, D(), 26))},
             {"blueL", n(current("hsl", "blueL", kSky) - r(14 * L()))},
             {"aquaH", n(25)},
             {"aquaS", n(r(14 * L()))}});
        add("balance", kSky, {{"temp", n(current("balance", "temp", kSky) - 22 * L())}});
        return;
    }
    if (D() > 0 && ctx_.tone != Tone::None) {
        if (ctx_.tone == Tone::Shadows)
            add("grade", kWholePhoto, {{"shadowHue", n(h)}, {"shadowSat", n(r(18 * L()))}});
        else
            add("grade", kWholePhoto, {{"highHue", n(h)}, {"highSat", n(r(18 * L()))}});
        return;
    }
    // Greener plants go to the foliage tool without a region mask. From a current 80 at intensity
    // 1.8 the sum is 80 + 47 = 127, capped to 100.
    if (row_.colour == "green" && at == kPlants && D() > 0) {
        add("foliage", kWholePhoto, {{"amount", n(cap(current("foliage", "amount", kWholePhoto) + r(26 * L())))}});
        return;
    }
    // Reductions, explicit numbers and whole-photo requests change the saturation of the named
    // colour, with a key such as "redS". What is left is a plain increase within a region, which
    // is tinted by the grade below instead.
    if (D() < 0 || ctx_.has_number || at == kWholePhoto) {
        add("hsl", at, {{key, n(step_value("hsl", key, at, D(), 26))}});
        return;
    }
    add("grade", at, {{"globalHue", n(h)}, {"globalSat", n(r(14 * L()))}});
}

// Rules that add to current() or use step_value build up when a phrase is repeated, while those
// writing a fixed or intensity-scaled amount give the same result again. Several tools are given
// the whole photo even when the clause names a region.
std::vector<EditChange> Rules::changes() {
    const Region at = ctx_.region;
    const Region whole = kWholePhoto;
    switch (row_.kind) {
        // A negative direction writes enabled as false, turning the effect off through the same
        // edit.
        case PhraseKind::BlackAndWhite: add("bw", whole, {{"enabled", D() > 0}}); break;
        case PhraseKind::Sepia: add("bw", whole, {{"enabled", true}, {"toneHue", n(38)}, {"toneAmount", n(35)}}); break;
        case PhraseKind::Cinematic:
            add("grade", whole,
                {{"shadowHue", n(205)}, {"shadowSat", n(r(16 * L()))}, {"highHue", n(40)}, {"highSat", n(r(13 * L()))}});
            // Contrast is raised from its current value, so repeating the phrase adds another 10 ×
            // intensity while the grade and vignette stay put.
            add("light", at, {{"contrast", n(current("light", "contrast", at) + 10 * L())}});
            add("vignette", whole, {{"amount", n(-12)}});
            break;
        // A negative direction sets the amount to 0 instead of stepping down. At intensity 1.8 the
        // positive case gives 72.
        case PhraseKind::Matte: add("matte", whole, {{"amount", n(D() > 0 ? cap(r(40 * L())) : 0)}}); break;
        case PhraseKind::GoldenHour: add("golden", whole, {{"amount", n(cap(r(40 * L())))}}); break;
        case PhraseKind::Dramatic: add("dramatic", whole, {{"amount", n(cap(r(38 * L())))}}); break;
        case PhraseKind::HighKey: add("highkey", whole, {{"amount", n(cap(r(40 * L())))}}); break;
        case PhraseKind::Teeth: add("face", whole, {{"teeth", n(cap(r(35 * L())))}}); break;
        case PhraseKind::DarkCircles: add("face", whole, {{"darkCircles", n(cap(r(45 * L())))}}); break;
        case PhraseKind::Eyes:
            // A word for size selects eyeSize; otherwise the iris and the eye whites are treated
            // together.
            if (has("bigger") || has("larger") || has("大"))
                add("face", whole, {{"eyeSize", n(r(18 * L()))}});
            else
                add("face", whole, {{"iris", n(cap(r(28 * L())))}, {"eyeWhiten", n(cap(r(22 * L())))}});
            break;
        case PhraseKind::Blemish: add("skin", whole, {{"blemish", n(cap(r(50 * L())))}}); break;
        case PhraseKind::Smooth: add("skin", whole, {{"smooth", n(cap(r(28 * L())))}}); break;
        case PhraseKind::Bokeh:
            if (D() < 0)
                add("bokeh", whole, {{"amount", n(0)}});
            else if (at == kBackground || has("bokeh") || has("background") || has("虚化"))
                add("bokeh", whole, {{"amount", n(cap(r(40 * L())))}});
            else
                add("blur", whole, {{"amount", n(r(20 * L()))}});
            break;
        case PhraseKind::Dehaze: {
            // The sign comes from the wording, not from D(): asking for more haze lowers the
            // amount and anything else raises it.
            double f = contains(ctx_.clause, "more haz") || contains(ctx_.clause, "add haz") ? -1 : 1;
            add("dehaze", at, {{"amount", n(step_value("dehaze", "amount", at, f, 22))}});
            break;
        }
        case PhraseKind::Noise:
            // A request to add noise becomes grain at a fixed amount, unless "less" is also
            // present; the other two branches reduce noise.
            if ((has("add") || contains(ctx_.clause, "more nois")) && !has("less")) {
                add("grain", whole, {{"amount", n(r(25 * L()))}});
            } else if (ctx_.has_number) {
                // A given number applies to luma alone, so chroma keeps its value.
                add("denoise", at, {{"luma", n(step_value("denoise", "luma", at, 1, 28))}});
            } else {
                add("denoise", at,
                    {{"luma", n(step_value("denoise", "luma", at, 1, 28))},
                     {"chroma", n(current("denoise", "chroma", at) + 32 * L())}});
            }
            break;
        case PhraseKind::Grain: add("grain", whole, {{"amount", n(step_value("grain", "amount", whole, D(), 25))}}); break;
        case PhraseKind::Sharp:
            // "blurry" describes the fault rather than the wish, so it forces an increase whatever
            // the direction.
            add("sharpen", at, {{"amount", n(step_value("sharpen", "amount", at, has("blurry") ? 1 : D(), 30))}});
            break;
        case PhraseKind::Clarity: {
            std::string_view key = has("texture") || has("质感") || has("纹理") ? "texture" : "clarity";
            add("structure", at, {{key, n(step_value("structure", key, at, D(), 20))}});
            break;
        }
        case PhraseKind::Glow: add("glow", whole, {{"amount", n(D() > 0 ? cap(r(30 * L())) : 0)}}); break;
        case PhraseKind::Vignette: {
            // A stronger vignette means a lower amount, so f is 1 for adding and -1 for the
            // removing words. The four cases below equal step_value with factor -f and step 25:
            // from -10, the number 20 gives -30 when adding and 10 when removing.
            double f = has("remove") || has("no") || has("less") || has("去") ? -1 : 1;
            double c = current("vignette", "amount", whole);
            double value = !ctx_.has_number ? c - 25 * f * L()
                           : ctx_.absolute  ? ctx_.number
                           : ctx_.number < 0 ? c + ctx_.number
                                             : c - f * ctx_.number;
            add("vignette", whole, {{"amount", n(value)}});
            break;
        }
        case PhraseKind::Warm: warmth(1); break;
        case PhraseKind::Cool: warmth(-1); break;
        case PhraseKind::Temperature: add("balance", at, {{"temp", n(step_value("balance", "temp", at, D(), 16))}}); break;
        case PhraseKind::Colour: colour(); break;
        case PhraseKind::Saturation: {
            // The clause must mention saturation itself to change that key with step 15; other
            // wording goes to vibrance with the larger step 22.
            bool saturation = contains(ctx_.clause, "saturat") || contains(ctx_.clause, "饱和");
            std::string_view key = saturation ? "saturation" : "vibrance";
            // 淡 asks for paler colour, so it lowers the value regardless of the direction.
            double f = contains(ctx_.clause, "淡") ? -1 : D();
            add("color", at, {{key, n(step_value("color", key, at, f, saturation ? 15 : 22))}});
            break;
        }
        case PhraseKind::Muted: {
            double c = current("color", "saturation", at);
            // The direction is not read: without an absolute number, saturation goes down, and a
            // positive number is subtracted. From 0 at intensity 0.5 the result is -9.
            double value = !ctx_.has_number ? c - 18 * L()
                           : ctx_.absolute  ? ctx_.number
                           : ctx_.number < 0 ? c + ctx_.number
                                             : c - ctx_.number;
            add("color", at, {{"saturation", n(value)}});
            break;
        }
        case PhraseKind::Contrast: add("light", at, {{"contrast", n(step_value("light", "contrast", at, D(), 18))}}); break;
        case PhraseKind::Flat:
            // Flat is taken as a complaint and countered with more contrast and lower blacks.
            // Numbers and direction are ignored, as in the Softer rule, which moves contrast the
            // other way.
            add("light", at,
                {{"contrast", n(current("light", "contrast", at) + 16 * L())},
                 {"blacks", n(current("light", "blacks", at) - 12 * L())}});
            break;
        case PhraseKind::Whites: add("light", at, {{"whites", n(step_value("light", "whites", at, D(), 20))}}); break;
        case PhraseKind::Blacks: add("light", at, {{"blacks", n(step_value("light", "blacks", at, D(), 20))}}); break;
        case PhraseKind::OverExposed:
            // A tone or region narrows the fix to one value through brightness(), where a number
            // counts. For the whole photo, exposure and highlights drop together by intensity
            // alone.
            if (ctx_.tone != Tone::None || at != kWholePhoto) {
                brightness(1, -1);
            } else {
                add("light", whole,
                    {{"exposure", n(current("light", "exposure", whole) - 0.35 * L())},
                     {"highlights", n(current("light", "highlights", whole) - 30 * L())}});
            }
            break;
        case PhraseKind::UnderExposed: brightness(1, 1); break;
        case PhraseKind::Brighter: brightness(1, D()); break;
        // Darker passes -1 as its sign, so a negative direction cancels it and brightens.
        case PhraseKind::Darker: brightness(-1, D()); break;
        case PhraseKind::Softer:
            add("light", at,
                {{"contrast", n(current("light", "contrast", at) - 14 * L())},
                 {"shadows", n(current("light", "shadows", at) + 12 * L())}});
            break;
    }
    // Moving the member out leaves the object spent, so changes() is meant to run once per Rules
    // object.
    return std::move(out_);
}

}  // namespace

std::vector<EditChange> phrase_changes(const PhraseRow& row, const PhraseContext& context) {
    if (context.recipe == nullptr) return {};
    return Rules(row, context).changes();
}

double current_number(const Recipe& recipe, std::string_view tool, std::string_view key, Region region) {
    const json::Value* value = nullptr;
    // Declared outside the branch because value may point into it until the number is read at the
    // end.
    json::Object defaults;
    const Edit* edit = find_edit(recipe.edits, tool, region);
    // A disabled edit counts as absent, so the tool's default is used. An enabled edit that lacks
    // the key gives 0, not the default, as does a value that is not a number.
    if (edit != nullptr && edit->enabled) {
        value = edit->params.find(key);
    } else {
        defaults = tools::default_params(tool);
        value = defaults.find(key);
    }
    const json::Number* number = value != nullptr ? value->as_number() : nullptr;
    return number != nullptr ? number->to_f64() : 0.0;
}

json::Value json_number(double x) {
    if (!std::isfinite(x)) return json::Value();
    // Products such as 0.35 × intensity can land a hair off a whole number; the tolerance stores
    // those as integers. Other values keep two decimals, so 28.8 stays 28.8.
    double whole = std::round(x);
    // Integers are exact up to 2^53; beyond that the float is kept.
    if (std::fabs(x - whole) <= 1e-9 && std::fabs(whole) < 9007199254740992.0)
        return json::Value(static_cast<std::int64_t>(whole));
    // Adding zero turns a negative zero into zero.
    return json::Value(std::round(x * 100) / 100 + 0.0);
}

}  // namespace vantorel::ai::command
