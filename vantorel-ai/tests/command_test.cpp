/*
 * Checks how typed edit commands in English and Chinese become changes to a recipe. parse_command
 * turns a text and a recipe into a plan or a message, apply_plan writes a plan into a recipe, and
 * run_command joins the two. Many tests are tables of cases that expect_plan sends through the
 * parser, comparing the changes as rendered by describe, the lines shown to the user and the words
 * left over. Others call the parser's pieces directly through command_internal.hpp. Recipes are
 * built inside the tests, but the counter behind fresh_id goes on counting from one call to the
 * next.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "command_internal.hpp"
#include "vantorel/ai/command.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ai::command {
namespace {

using Lines = std::vector<std::string>;

// The messages are spelled out here instead of being taken from the code under test, so a change
// of wording there fails the tests that compare them.
constexpr std::string_view kEmptyInput =
    "Type what you want to change, for example \"warmer\" or \"brighten the face\".";
constexpr std::string_view kAlreadySet = "The photo is already set like that.";
constexpr std::string_view kAlreadySetZh = "照片已经是这样了。";

std::string not_understood_en(std::string_view quoted) {
    return "\"" + std::string(quoted) +
           "\" is not something this can do. Try \"warmer\", \"make the sky bluer\", \"less noise\" or \"black and "
           "white\".";
}
// Expected as soon as the text holds Chinese characters, even beside English words: "Make it 美丽"
// gets this message and not the English one.
std::string not_understood_zh(std::string_view quoted) {
    return "没有听懂“" + std::string(quoted) + "”。可以说“暖一点”“天空更蓝”“降噪”或“黑白”。";
}

// Changes as "tool@region {json}" joined by "; ", values in compact JSON with their kinds.
std::string describe(const std::vector<EditChange>& changes) {
    // The order of changes and of parameters is kept, so a case also fixes the order in which the
    // parser writes them. The whole photo prints as region 255 and the sky as 0: "warmer sky"
    // gives balance@0 {"temp":16}.
    std::string out;
    for (const EditChange& change : changes) {
        if (!out.empty()) out += "; ";
        out += change.tool + "@" + std::to_string(change.region) + " {";
        for (std::size_t i = 0; i < change.params.size(); ++i) {
            if (i > 0) out += ",";
            out += "\"" + change.params[i].first + "\":" + json::to_string(change.params[i].second);
        }
        out += "}";
    }
    return out;
}

// Reads one parameter as a double. EXPECT_NE reports a missing key but does not end the function,
// so the pointer is tested again before use. The -1e9 returned then is a value no test here
// expects, which makes the caller's comparison fail as well.
double number_at(const Edit& edit, std::string_view key) {
    const json::Value* v = edit.params.find(key);
    EXPECT_NE(v, nullptr) << key;
    return v != nullptr && v->as_number() != nullptr ? v->as_number()->to_f64() : -1e9;
}

// Builds an edit from JSON text and gives it the region's mask unless it is for the whole photo.
// Text that does not parse is reported and replaced by an empty object, so the helper still
// returns an edit.
Edit edit_of(std::string_view tool, std::string_view members, Region region = kWholePhoto) {
    auto value = json::parse(members);
    EXPECT_TRUE(value.has_value()) << members;
    Edit edit = Edit::new_(tool, value && value->as_object() ? *value->as_object() : json::Object{});
    if (region != kWholePhoto) edit.mask = region_mask(region);
    return edit;
}

Recipe recipe_with(std::vector<Edit> edits) {
    Recipe recipe;
    recipe.edits = std::move(edits);
    return recipe;
}

// ---- whole commands on an unedited photo ----------------------------------------------------

struct Case {
    std::string_view text;
    // What describe gives for the plan's changes. These values are not yet clamped to the tool's
    // range, while the ones in lines are.
    std::string_view changes;
    Lines lines;
    // Left out by cases in which no word should be reported, so an unexpected leftover fails them.
    Lines not_understood = {};
};

// Runs one case and compares each part of the plan. reset must be unset, so commands that reset
// need tests of their own. A failed ASSERT_TRUE returns from this function alone; a caller that
// loops over cases goes on with the next one, and the streamed text tells which case failed.
void expect_plan(const Case& c, const Recipe& recipe = Recipe()) {
    auto plan = parse_command(c.text, recipe);
    ASSERT_TRUE(plan.has_value()) << c.text << ": " << plan.error();
    EXPECT_EQ(describe(plan->changes), c.changes) << c.text;
    EXPECT_EQ(plan->lines, c.lines) << c.text;
    EXPECT_EQ(plan->not_understood, c.not_understood) << c.text;
    EXPECT_FALSE(plan->reset) << c.text;
}

// Single commands on an empty recipe, so the "from" value in a line is the tool's default: tone
// hue starts at 40, most others at 0. "redder shadows" shows how changes and lines differ:
// shadowHue 0 is written, but as it equals the default it gets no line, and only the saturation is
// reported.
TEST(ParseCommand, EnglishCommandsGiveTheirPlans) {
    // The meaning of a word depends on its company. "noise" adds grain with "more" but starts
    // denoising with "less"; "warmer" moves the temperature but tints the shadows in "warmer
    // shadows"; "too bright" also lowers highlights, which "too bright sky" does not. A bare
    // number takes the row's own direction, so "vignette 10" gives -10. With two regions named one
    // wins: "brighten the face in the background" goes to the background.
    const std::vector<Case> cases = {
        {"warmer", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}},
        {"cooler", R"(balance@255 {"temp":-16})", {"Temperature 0 → -16"}},
        {"brighter", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}},
        {"darker", R"(light@255 {"exposure":-0.4})", {"Exposure 0 → -0.40"}},
        {"more contrast", R"(light@255 {"contrast":18})", {"Contrast 0 → 18"}},
        {"less contrast", R"(light@255 {"contrast":-18})", {"Contrast 0 → -18"}},
        {"Black and White", R"(bw@255 {"enabled":true})", {"Black and white on"}},
        {"b&w", R"(bw@255 {"enabled":true})", {"Black and white on"}},
        {"greyscale please", R"(bw@255 {"enabled":true})", {"Black and white on"}},
        {"sepia", R"(bw@255 {"enabled":true,"toneHue":38,"toneAmount":35})",
         {"Black and white on", "Black and white tone hue 40 → 38", "Black and white tone 0 → 35"}},
        {"cinematic",
         R"(grade@255 {"shadowHue":205,"shadowSat":16,"highHue":40,"highSat":13}; light@255 {"contrast":10}; )"
         R"(vignette@255 {"amount":-12})",
         {"Color grading shadow hue 0 → 205", "Color grading shadow saturation 0 → 16",
          "Color grading high hue 0 → 40", "Color grading high saturation 0 → 13", "Contrast 0 → 10",
          "Vignette amount 0 → -12"}},
        {"matte", R"(matte@255 {"amount":40})", {"Matte amount 0 → 40"}},
        {"golden hour", R"(golden@255 {"amount":40})", {"Golden hour amount 0 → 40"}},
        {"no golden hour", R"(golden@255 {"amount":40})", {"Golden hour amount 0 → 40"}},
        {"dramatic", R"(dramatic@255 {"amount":38})", {"Dramatic amount 0 → 38"}},
        {"less dramatic", R"(dramatic@255 {"amount":38})", {"Dramatic amount 0 → 38"}},
        {"no high key", R"(highkey@255 {"amount":40})", {"High key amount 0 → 40"}},
        {"no sepia", R"(bw@255 {"enabled":true,"toneHue":38,"toneAmount":35})",
         {"Black and white on", "Black and white tone hue 40 → 38", "Black and white tone 0 → 35"}},
        {"high key", R"(highkey@255 {"amount":40})", {"High key amount 0 → 40"}},
        {"whiten teeth", R"(face@255 {"teeth":35})", {"Face whiten teeth 0 → 35"}, {"whiten"}},
        {"dark circles", R"(face@255 {"darkCircles":45})", {"Face dark circles 0 → 45"}},
        {"eyes", R"(face@255 {"iris":28,"eyeWhiten":22})", {"Face brighten iris 0 → 28", "Face whiten eyes 0 → 22"}},
        {"bigger eyes", R"(face@255 {"eyeSize":18})", {"Face eye size 0 → 18"}},
        {"much bigger eyes", R"(face@255 {"eyeSize":32})", {"Face eye size 0 → 32"}},
        {"brighter eyes", R"(face@255 {"iris":28,"eyeWhiten":22}; light@255 {"exposure":0.4})",
         {"Face brighten iris 0 → 28", "Face whiten eyes 0 → 22", "Exposure 0 → 0.40"}},
        {"remove blemishes", R"(skin@255 {"blemish":50})", {"Skin remove blemishes 0 → 50"}},
        {"smoother skin", R"(skin@255 {"smooth":28})", {"Skin smooth 0 → 28"}},
        {"blur the background", R"(bokeh@255 {"amount":40})", {"Background blur amount 0 → 40"}},
        {"bokeh", R"(bokeh@255 {"amount":40})", {"Background blur amount 0 → 40"}},
        {"blur", R"(blur@255 {"amount":20})", {"Blur amount 0 → 20"}},
        {"dehaze", R"(dehaze@255 {"amount":22})", {"Dehaze 0 → 22"}},
        {"less haze", R"(dehaze@255 {"amount":22})", {"Dehaze 0 → 22"}},
        {"clearer", R"(dehaze@255 {"amount":22})", {"Dehaze 0 → 22"}},
        {"more haze", R"(dehaze@255 {"amount":-22})", {"Dehaze 0 → -22"}},
        {"add noise", R"(grain@255 {"amount":25})", {"Film grain amount 0 → 25"}},
        {"more noise", R"(grain@255 {"amount":25})", {"Film grain amount 0 → 25"}},
        {"less noise", R"(denoise@255 {"luma":28,"chroma":32})", {"Noise luminance 0 → 28", "Noise color 0 → 32"}},
        {"reduce noise", R"(denoise@255 {"luma":28,"chroma":32})", {"Noise luminance 0 → 28", "Noise color 0 → 32"}},
        {"less noise 10", R"(denoise@255 {"luma":10})", {"Noise luminance 0 → 10"}},
        {"more grain", R"(grain@255 {"amount":25})", {"Film grain amount 0 → 25"}},
        {"sharper", R"(sharpen@255 {"amount":30})", {"Sharpen amount 0 → 30"}},
        {"less blurry", R"(sharpen@255 {"amount":30})", {"Sharpen amount 0 → 30"}},
        {"more clarity", R"(structure@255 {"clarity":20})", {"Structure clarity 0 → 20"}},
        {"more texture", R"(structure@255 {"texture":20})", {"Structure texture 0 → 20"}},
        {"dreamy glow", R"(glow@255 {"amount":30})", {"Glow amount 0 → 30"}},
        {"vignette", R"(vignette@255 {"amount":-25})", {"Vignette amount 0 → -25"}},
        {"no vignette", R"(vignette@255 {"amount":25})", {"Vignette amount 0 → 25"}},
        {"vignette 10", R"(vignette@255 {"amount":-10})", {"Vignette amount 0 → -10"}},
        {"too warm", R"(balance@255 {"temp":-16})", {"Temperature 0 → -16"}},
        {"temperature up", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}},
        {"less red", R"(hsl@255 {"redS":-26})", {"Red saturation 0 → -26"}},
        {"more orange", R"(hsl@255 {"orangeS":26})", {"Orange saturation 0 → 26"}},
        {"make the sky bluer",
         R"(hsl@0 {"blueS":26,"blueL":-14,"aquaH":25,"aquaS":14}; balance@0 {"temp":-22})",
         {"Sky: Blue saturation 0 → 26", "Sky: Blue luminance 0 → -14", "Sky: Aqua hue 0 → 25",
          "Sky: Aqua saturation 0 → 14", "Sky: Temperature 0 → -22"}},
        {"greener trees", R"(foliage@255 {"amount":26})", {"Foliage 0 → 26"}},
        {"yellower water", R"(grade@5 {"globalHue":55,"globalSat":14})",
         {"Water: Color grading global hue 0 → 55", "Water: Color grading global saturation 0 → 14"}},
        {"warmer water", R"(balance@5 {"temp":16})", {"Water: Temperature 0 → 16"}},
        {"warmer shadows", R"(grade@255 {"shadowHue":38,"shadowSat":14})",
         {"Color grading shadow hue 0 → 38", "Color grading shadow saturation 0 → 14"}},
        {"cooler highlights", R"(grade@255 {"highHue":218,"highSat":14})",
         {"Color grading high hue 0 → 218", "Color grading high saturation 0 → 14"}},
        {"redder shadows", R"(grade@255 {"shadowHue":0,"shadowSat":18})", {"Color grading shadow saturation 0 → 18"}},
        {"less red shadows", R"(hsl@255 {"redS":-26})", {"Red saturation 0 → -26"}},
        {"more saturation", R"(color@255 {"saturation":15})", {"Saturation 0 → 15"}},
        {"vivid", R"(color@255 {"vibrance":22})", {"Vibrance 0 → 22"}},
        {"muted", R"(color@255 {"saturation":-18})", {"Saturation 0 → -18"}},
        {"flat", R"(light@255 {"contrast":16,"blacks":-12})", {"Contrast 0 → 16", "Blacks 0 → -12"}},
        {"more whites", R"(light@255 {"whites":20})", {"Whites 0 → 20"}},
        {"more blacks", R"(light@255 {"blacks":20})", {"Blacks 0 → 20"}},
        {"overexposed", R"(light@255 {"exposure":-0.35,"highlights":-30})", {"Exposure 0 → -0.35", "Highlights 0 → -30"}},
        {"too bright", R"(light@255 {"exposure":-0.35,"highlights":-30})", {"Exposure 0 → -0.35", "Highlights 0 → -30"}},
        {"too bright sky", R"(light@0 {"exposure":-0.4})", {"Sky: Exposure 0 → -0.40"}},
        {"too dark", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}},
        {"underexposed", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}},
        {"softer", R"(light@255 {"contrast":-14,"shadows":12})", {"Contrast 0 → -14", "Shadows 0 → 12"}},
        {"warm soft", R"(balance@255 {"temp":16}; light@255 {"contrast":-14,"shadows":12})",
         {"Temperature 0 → 16", "Contrast 0 → -14", "Shadows 0 → 12"}},
        {"brighten the face", R"(light@2 {"exposure":0.4})", {"Skin: Exposure 0 → 0.40"}},
        {"brighten the face in the background", R"(light@1 {"exposure":0.4})", {"Background: Exposure 0 → 0.40"}},
        {"darker background", R"(light@1 {"exposure":-0.4})", {"Background: Exposure 0 → -0.40"}},
        {"lift the shadows", R"(light@255 {"shadows":25})", {"Shadows 0 → 25"}},
        {"more shadows", R"(light@255 {"shadows":25})", {"Shadows 0 → 25"}},
        {"less highlights", R"(light@255 {"highlights":-25})", {"Highlights 0 → -25"}},
        {"shadows +20", R"(light@255 {"shadows":20})", {"Shadows 0 → 20"}},
        {"highlights to 10", R"(light@255 {"highlights":10})", {"Highlights 0 → 10"}},
        {"darker sky shadows", R"(light@0 {"shadows":-25})", {"Sky: Shadows 0 → -25"}},
    };
    // No recipe is passed, so each row starts from an empty one and the order of the rows does not
    // matter.
    for (const Case& c : cases) expect_plan(c);
}

// 一点 scales a step by 0.75: 暖 gives 16 and 暖一点 gives 12, and 色彩淡一点 gives -22 * 0.75 = -16.5,
// printed with two decimals as -16.50. Longer readings win over their parts: 暗部提亮 lifts the
// shadows and not the exposure, and 背景虚化 is the background blur and not a change masked to the
// background.
TEST(ParseCommand, ChineseCommandsGiveTheirPlans) {
    const std::vector<Case> cases = {
        {"暖一点", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}},
        {"暖", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}},
        {"冷一些", R"(balance@255 {"temp":-12})", {"Temperature 0 → -12"}},
        {"提亮", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}},
        {"压暗", R"(light@255 {"exposure":-0.4})", {"Exposure 0 → -0.40"}},
        {"黑白", R"(bw@255 {"enabled":true})", {"Black and white on"}},
        {"降噪", R"(denoise@255 {"luma":28,"chroma":32})", {"Noise luminance 0 → 28", "Noise color 0 → 32"}},
        {"天空更蓝",
         R"(hsl@0 {"blueS":26,"blueL":-14,"aquaH":25,"aquaS":14}; balance@0 {"temp":-22})",
         {"Sky: Blue saturation 0 → 26", "Sky: Blue luminance 0 → -14", "Sky: Aqua hue 0 → 25",
          "Sky: Aqua saturation 0 → 14", "Sky: Temperature 0 → -22"}},
        {"脸提亮一点", R"(light@2 {"exposure":0.3})", {"Skin: Exposure 0 → 0.30"}},
        {"背景虚化", R"(bokeh@255 {"amount":40})", {"Background blur amount 0 → 40"}},
        {"阴影", R"(light@255 {"shadows":25})", {"Shadows 0 → 25"}},
        {"暗部提亮", R"(light@255 {"shadows":25})", {"Shadows 0 → 25"}},
        {"高光降低", R"(light@255 {"highlights":-25})", {"Highlights 0 → -25"}},
        {"增加对比", R"(light@255 {"contrast":18})", {"Contrast 0 → 18"}},
        {"减少对比", R"(light@255 {"contrast":-18})", {"Contrast 0 → -18"}},
        {"去掉暗角", R"(vignette@255 {"amount":25})", {"Vignette amount 0 → 25"}},
        {"色彩淡一点", R"(color@255 {"vibrance":-16.5})", {"Vibrance 0 → -16.50"}},
        {"饱和度高一点", R"(color@255 {"saturation":11.25})", {"Saturation 0 → 11.25"}},
        {"大眼睛", R"(face@255 {"eyeSize":18})", {"Face eye size 0 → 18"}},
        {"去雾", R"(dehaze@255 {"amount":22})", {"Dehaze 0 → 22"}},
        {"质感", R"(structure@255 {"texture":20})", {"Structure texture 0 → 20"}},
        {"树更绿", R"(foliage@255 {"amount":26})", {"Foliage 0 → 26"}},
        {"太亮", R"(light@255 {"exposure":-0.35,"highlights":-30})", {"Exposure 0 → -0.35", "Highlights 0 → -30"}},
        {"太暗", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}},
    };
    for (const Case& c : cases) expect_plan(c);
}

// Slight words halve the step in English (16 to 8) and give three quarters of it in Chinese (12);
// strong words multiply it by 1.8 (28.8). The factor counts once however many such words there
// are, as in "very strong contrast" or 稍微暖一点, and slight wins over strong in "slightly very
// warmer". Looks take whole amounts: "very dramatic" is 38 * 1.8 = 68.4, written as 68, while
// contrast keeps its 32.4. "weaker" turns the direction round and leaves the size alone.
TEST(ParseCommand, StrengthWordsScaleTheStep) {
    const std::vector<Case> cases = {
        {"slightly warmer", R"(balance@255 {"temp":8})", {"Temperature 0 → 8"}},
        {"a little brighter", R"(light@255 {"exposure":0.2})", {"Exposure 0 → 0.20"}},
        {"much warmer", R"(balance@255 {"temp":28.8})", {"Temperature 0 → 28.80"}},
        {"much brighter", R"(light@255 {"exposure":0.72})", {"Exposure 0 → 0.72"}},
        {"very strong contrast", R"(light@255 {"contrast":32.4})", {"Contrast 0 → 32.40"}},
        {"slightly very warmer", R"(balance@255 {"temp":8})", {"Temperature 0 → 8"}},
        {"super warm", R"(balance@255 {"temp":28.8})", {"Temperature 0 → 28.80"}},
        {"deep blue", R"(hsl@255 {"blueS":46.8})", {"Blue saturation 0 → 46.80"}},
        {"稍微暖一点", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}},
        {"略暖", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}},
        {"非常暖", R"(balance@255 {"temp":28.8})", {"Temperature 0 → 28.80"}},
        {"大幅提亮", R"(light@255 {"exposure":0.72})", {"Exposure 0 → 0.72"}},
        {"much more matte", R"(matte@255 {"amount":72})", {"Matte amount 0 → 72"}},
        {"very dramatic", R"(dramatic@255 {"amount":68})", {"Dramatic amount 0 → 68"}},
        {"weaker contrast", R"(light@255 {"contrast":-18})", {"Contrast 0 → -18"}},
    };
    for (const Case& c : cases) expect_plan(c);
}

// A typed number replaces the built-in step. "less" makes the result negative whichever sign was
// typed, so "less contrast 20" and "less contrast -20" both give -20. Units may be attached, as in
// 2stops, +1ev or 50%, or stand apart, as in "1 stop". Exponents are read too, so 1e1 is 10, and
// the full-width plus sign U+FF0B counts as a plus.
TEST(ParseCommand, NumbersAreStepsOrAbsoluteValues) {
    const std::vector<Case> cases = {
        {"exposure to 0.5", R"(light@255 {"exposure":0.5})", {"Exposure 0 → 0.50"}},
        {"+0.3 exposure", R"(light@255 {"exposure":0.3})", {"Exposure 0 → 0.30"}},
        {"exposure 0.3", R"(light@255 {"exposure":0.3})", {"Exposure 0 → 0.30"}},
        {"-20 contrast", R"(light@255 {"contrast":-20})", {"Contrast 0 → -20"}},
        {"less contrast 20", R"(light@255 {"contrast":-20})", {"Contrast 0 → -20"}},
        {"less contrast -20", R"(light@255 {"contrast":-20})", {"Contrast 0 → -20"}},
        {"set contrast to 20", R"(light@255 {"contrast":20})", {"Contrast 0 → 20"}},
        {"brighter 2stops", R"(light@255 {"exposure":2})", {"Exposure 0 → 2"}},
        {"+1ev exposure", R"(light@255 {"exposure":1})", {"Exposure 0 → 1"}},
        {"saturation 50%", R"(color@255 {"saturation":50})", {"Saturation 0 → 50"}},
        {"darker by 1 stop", R"(light@255 {"exposure":-1})", {"Exposure 0 → -1"}},
        {"warmer 1e1", R"(balance@255 {"temp":10})", {"Temperature 0 → 10"}},
        // A word that is no number is passed over; the next one counts.
        {"warmer 1.2.3 5", R"(balance@255 {"temp":5})", {"Temperature 0 → 5"}},
        {"exposure \uFF0B0.3", R"(light@255 {"exposure":0.3})", {"Exposure 0 → 0.30"}},
        // An overflowing number gives no finite value and is passed over.
        {"warmer 1e999", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}},
    };
    for (const Case& c : cases) expect_plan(c);
}

TEST(ParseCommand, NumbersAtOrToSetTheValueOthersAdd) {
    // The starting value must differ from zero, or adding 0.3 and setting 0.3 would look the same.
    // From 1, the plain number gives 1 + 0.3 = 1.3, while "to" and "at" give 0.3. The change holds
    // the resulting value and not the step.
    Recipe recipe = recipe_with({edit_of("light", R"({"exposure":1})")});
    expect_plan({"exposure 0.3", R"(light@255 {"exposure":1.3})", {"Exposure 1 → 1.30"}}, recipe);
    expect_plan({"exposure to 0.3", R"(light@255 {"exposure":0.3})", {"Exposure 1 → 0.30"}}, recipe);
    expect_plan({"exposure at 0.3", R"(light@255 {"exposure":0.3})", {"Exposure 1 → 0.30"}}, recipe);
}

TEST(ParseCommand, ValuesAreClampedToTheToolsRange) {
    // The plan keeps the number as it was asked for, 150, while the line shows what the tool's
    // range allows, 100.
    expect_plan({"set temperature to 150", R"(balance@255 {"temp":150})", {"Temperature 0 → 100"}});
    expect_plan({"exposure to 9", R"(light@255 {"exposure":9})", {"Exposure 0 → 5"}});
    expect_plan({"exposure -12", R"(light@255 {"exposure":-12})", {"Exposure 0 → -5"}});
    // The step is computed from the stored, clamped value.
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":95})")});
    // 95 + 16 = 111 stays in the change, and the line ends at 100.
    expect_plan({"warmer", R"(balance@255 {"temp":111})", {"Temperature 95 → 100"}}, recipe);
    // Once applied, the same command stores 100: the clamp reaches the recipe when the change is
    // written into the edit.
    Recipe applied;
    ASSERT_TRUE(run_command(applied, "set temperature to 150").has_value());
    ASSERT_EQ(applied.edits.size(), 1u);
    EXPECT_EQ(number_at(applied.edits[0], "temp"), 100.0);
}

TEST(ParseCommand, CombinedCommandsBuildOnEachOther) {
    // The same pair of commands is joined by "and", a full stop and "then" in turn, and the three
    // plans must be equal.
    expect_plan({"warmer and brighter", R"(balance@255 {"temp":16}; light@255 {"exposure":0.4})",
                 {"Temperature 0 → 16", "Exposure 0 → 0.40"}});
    expect_plan({"warmer. brighter", R"(balance@255 {"temp":16}; light@255 {"exposure":0.4})",
                 {"Temperature 0 → 16", "Exposure 0 → 0.40"}});
    expect_plan({"warmer then brighter", R"(balance@255 {"temp":16}; light@255 {"exposure":0.4})",
                 {"Temperature 0 → 16", "Exposure 0 → 0.40"}});
    // The second clause starts from the result of the first, 0.4 + 0.4 = 0.8. Both changes stay in
    // the plan, but the user sees one line from the original value to the last one.
    expect_plan({"brighter, brighter", R"(light@255 {"exposure":0.4}; light@255 {"exposure":0.8})",
                 {"Exposure 0 → 0.80"}});
    expect_plan({"warmer; more contrast! sharper?",
                 R"(balance@255 {"temp":16}; light@255 {"contrast":18}; sharpen@255 {"amount":30})",
                 {"Temperature 0 → 16", "Contrast 0 → 18", "Sharpen amount 0 → 30"}});
    expect_plan({"暖一点，然后提亮", R"(balance@255 {"temp":12}; light@255 {"exposure":0.4})",
                 {"Temperature 0 → 12", "Exposure 0 → 0.40"}});
    // A region holds for its own clause: the sky does not carry over to the second change, nor the
    // face back to the first.
    expect_plan({"warmer sky and brighter face", R"(balance@0 {"temp":16}; light@2 {"exposure":0.4})",
                 {"Sky: Temperature 0 → 16", "Skin: Exposure 0 → 0.40"}});
}

// The same wish in two languages must leave the same parameters in the recipe. The stored
// parameters are compared with what clamp_params gives for the one changed value, so an unwanted
// change to another parameter of the tool fails as well.
TEST(ParseCommand, BrighterWarmerInBothLanguages) {
    Recipe english;
    auto lines = run_command(english, "brighter, warmer");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(applied_text(*lines), "Applied: Exposure 0 → 0.40, Temperature 0 → 16");
    ASSERT_EQ(english.edits.size(), 2u);
    EXPECT_EQ(english.edits[0].tool, "light");
    EXPECT_EQ(english.edits[0].params, tools::clamp_params("light", *json::parse(R"({"exposure":0.4})")->as_object()));
    EXPECT_EQ(english.edits[1].tool, "balance");
    EXPECT_EQ(english.edits[1].params, tools::clamp_params("balance", *json::parse(R"({"temp":16})")->as_object()));

    // 更 (more) is not a strength word: 更亮 gives the full 0.40, as "brighter" does.
    Recipe chinese;
    lines = run_command(chinese, "更亮，更暖");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(applied_text(*lines), "Applied: Exposure 0 → 0.40, Temperature 0 → 16");
    EXPECT_EQ(chinese.edits.size(), 2u);
    EXPECT_EQ(chinese.edits[0].params, english.edits[0].params);
    EXPECT_EQ(chinese.edits[1].params, english.edits[1].params);

    // With 一点 both steps shrink to three quarters: 0.4 * 0.75 = 0.30 and 16 * 0.75 = 12.
    Recipe gentle;
    lines = run_command(gentle, "提亮一点，暖一点");
    ASSERT_TRUE(lines.has_value()) << lines.error();
    EXPECT_EQ(applied_text(*lines), "Applied: Exposure 0 → 0.30, Temperature 0 → 12");
}

// One word can touch several tools: four grading values, one contrast and one vignette. All six
// must reach the user, so applied_text may not shorten the list.
TEST(ParseCommand, SixChangedParametersGiveSixLines) {
    Recipe recipe;
    auto lines = run_command(recipe, "cinematic");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->size(), 6u);
    EXPECT_EQ(applied_text(*lines),
              "Applied: Color grading shadow hue 0 → 205, Color grading shadow saturation 0 → 16, Color grading high "
              "hue 0 → 40, Color grading high saturation 0 → 13, Contrast 0 → 10, Vignette amount 0 → -12");
}

// ---- what is not understood -----------------------------------------------------------------

TEST(ParseCommand, EmptyInputAsksForACommand) {
    // U+3000, the wide space of Chinese typing, counts as white space too. Without a word to tell
    // the language by, the message is the English one.
    for (std::string_view text : {"", "   ", " \t\n ", "\u3000"}) {
        auto plan = parse_command(text, Recipe());
        // Must end the test on failure, as error() may not be called on a result that holds a
        // plan.
        ASSERT_FALSE(plan.has_value()) << text;
        EXPECT_EQ(plan.error(), kEmptyInput);
    }
}

// When no clause gives a change the whole input is quoted, trimmed at both ends but in the case it
// was typed: "  Sparkle Please  " comes back as "Sparkle Please". Known words that do nothing
// alone, such as a number or a region, end here too.
TEST(ParseCommand, NothingRecognisedQuotesTheInputAsTyped) {
    struct Message {
        std::string_view text;
        std::string expected;
    };
    const std::vector<Message> cases = {
        {"xyz", not_understood_en("xyz")},
        {"  Sparkle Please  ", not_understood_en("Sparkle Please")},
        {"20", not_understood_en("20")},
        {"the background", not_understood_en("the background")},
        {"make it pop", not_understood_en("make it pop")},
        {"你好", not_understood_zh("你好")},
        {"天空", not_understood_zh("天空")},
        {"Make it 美丽", not_understood_zh("Make it 美丽")},
    };
    for (const Message& c : cases) {
        auto plan = parse_command(c.text, Recipe());
        ASSERT_FALSE(plan.has_value()) << c.text;
        EXPECT_EQ(plan.error(), c.expected);
    }
}

TEST(ParseCommand, UnknownWordsBesideAChangeAreListed) {
    // Inside a clause that gave a change only the unknown words are listed, so "please" is left
    // out here.
    expect_plan({"warmer please sparkle", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"sparkle"}});
    // The 20 stands in a clause of its own, where it has nothing to set, so it is listed. In the
    // same clause as "warmer" it would be the step.
    expect_plan({"warmer, 20", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"20"}});
    // English words match as a whole, so "backgrounds" is not the region "background". A clause
    // that gave nothing is listed entire, with its stop words.
    expect_plan({"warmer, the backgrounds", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"the backgrounds"}});
    // Leftovers are listed in lower case, unlike the quoted input of the message for a text that
    // is not understood at all.
    expect_plan({"warmer, Make It Pop", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"make it pop"}});
    // Unknown words that stand side by side in one clause form one entry.
    expect_plan({"warmer sparkle shine", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"sparkle shine"}});
    expect_plan({"暖一点美丽", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}, {"美丽"}});
    // A Chinese word is found inside another: the 亮 of 漂亮 reads as brighter, and 漂 is left.
    expect_plan({"漂亮", R"(light@255 {"exposure":0.4})", {"Exposure 0 → 0.40"}, {"漂"}});
    // One letter, or a number, is not worth listing.
    expect_plan({"warmer x 3", R"(balance@255 {"temp":3})", {"Temperature 0 → 3"}});
}

// The cases leave not_understood empty, so a row fails as soon as one of its words is reported,
// even when the change itself is right.
TEST(ParseCommand, VocabularyWordsAreNeverListedAsNotUnderstood) {
    // Listed strength, decrease and modifier words that the stop words and filler leave out.
    expect_plan({"super warm", R"(balance@255 {"temp":28.8})", {"Temperature 0 → 28.80"}});
    // "weaker" turns the direction round, so it counts as used.
    expect_plan({"weaker contrast", R"(light@255 {"contrast":-18})", {"Contrast 0 → -18"}});
    expect_plan({"much bigger eyes", R"(face@255 {"eyeSize":32})", {"Face eye size 0 → 32"}});
    expect_plan({"larger eyes", R"(face@255 {"eyeSize":18})", {"Face eye size 0 → 18"}});
    expect_plan({"略暖", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}});
    expect_plan({"大幅提亮", R"(light@255 {"exposure":0.72})", {"Exposure 0 → 0.72"}});
    // A second word of a row already read, and a region word after the first region.
    expect_plan({"warm warmer", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}});
    // The sky is taken as the region, and "water" is passed over without a report.
    expect_plan({"warmer sky water", R"(balance@0 {"temp":16})", {"Sky: Temperature 0 → 16"}});
    // A clause of known words that does nothing is not listed either.
    expect_plan({"warmer, the background", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}});
    // A strength word with nothing to scale is known, so the clause is dropped in silence.
    expect_plan({"warmer, very", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}});
    expect_plan({"暖一点，天空", R"(balance@255 {"temp":12})", {"Temperature 0 → 12"}});
}

TEST(ParseCommand, AlreadySetValuesGiveTheAlreadySetMessage) {
    // The default exposure is 0, so the command is understood but would change nothing. That is
    // reported as an error with its own message, not as an empty plan.
    auto plan = parse_command("exposure to 0", Recipe());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kAlreadySet);

    // An edit with no parameters given still counts as on, because "enabled" is true by default
    // for this tool. The Chinese command gets the Chinese message.
    Recipe mono = recipe_with({edit_of("bw", "{}")});
    plan = parse_command("黑白", mono);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kAlreadySetZh);

    // No blur edit exists, so the amount is already the 0 that "no" asks for.
    plan = parse_command("no blur", Recipe());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kAlreadySet);
}

// A negated look goes to zero instead of stepping down from its current amount. With a background
// blur in the recipe "no blur" turns that one off, although "blur" alone writes the blur tool.
TEST(ParseCommand, NegatedLooksSetTheirAmountToZero) {
    Recipe recipe = recipe_with({edit_of("bokeh", R"({"amount":40})"), edit_of("glow", R"({"amount":30})")});
    expect_plan({"no blur", R"(bokeh@255 {"amount":0})", {"Background blur amount 40 → 0"}}, recipe);
    expect_plan({"no glow", R"(glow@255 {"amount":0})", {"Glow amount 30 → 0"}}, recipe);
}

// Covers three states: no such edit, an edit that is on, and an edit that is disabled. Only the
// second has something to turn off.
TEST(ParseCommand, TurningOffBlackAndWhiteThatIsNotOnChangesNothing) {
    auto plan = parse_command("no black and white", Recipe());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kAlreadySet);

    // The empty parameters leave "enabled" at its default of true, so this edit is on.
    Recipe mono = recipe_with({edit_of("bw", "{}")});
    expect_plan({"no black and white", R"(bw@255 {"enabled":false})",
                 {"Black and white convert to black and white on → off"}},
                mono);
    // A copy, so that mono stays on. The edit's own enabled flag is cleared here, not the tool
    // parameter of the same name; a disabled edit counts as absent, whatever its parameters say.
    Recipe disabled = mono;
    disabled.edits[0].enabled = false;
    plan = parse_command("no black and white", disabled);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), kAlreadySet);
    // Turning on a disabled black and white edit is a change.
    expect_plan({"black and white", R"(bw@255 {"enabled":true})", {"Black and white on"}}, disabled);
}

TEST(ParseCommand, FoldsCaseAndTypographicCharacters) {
    expect_plan({"WARMER", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}});
    // The typographic apostrophe U+2019 is folded to the plain one, which shows in the listed
    // words "don't care".
    expect_plan({"Don\u2019t care, warmer", R"(balance@255 {"temp":16})", {"Temperature 0 → 16"}, {"don't care"}});
    expect_plan({"BRIGHTEN THE FACE", R"(light@2 {"exposure":0.4})", {"Skin: Exposure 0 → 0.40"}});
}

TEST(ParseCommand, BrokenUtf8IsReadAsUnknownCharacters) {
    // The case holds a mere view of this string, so it must live until expect_plan returns. The
    // broken bytes neither hide the words around them nor appear among the leftovers.
    std::string text = "warmer \xff\xfe sky\xc3";
    expect_plan({text, R"(balance@0 {"temp":16})", {"Sky: Temperature 0 → 16"}});
    // The first two bytes of a three-byte character give one replacement character. It does not
    // count as Chinese, so the message is the English one.
    auto plan = parse_command("\xe6\x9a", Recipe());
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), not_understood_en("\uFFFD"));
}

// Throws random mixtures at the parser and checks properties instead of exact results: a plan has
// lines and either a reset or changes and can be applied, and a refusal carries one of the known
// messages.
TEST(ParseCommand, MixedInputGivesAPlanWithLinesOrAMessage) {
    const std::vector<std::string_view> pieces = {
        "warmer", "sky", " and ", ",", "。", "very", "less", "too", "20", "-5", "to", "0.5", "b&w", "暖", "一点",
        "天空", "蓝", "reset", "face", "shadows", "暗部", "noise", "blur", "background", "\xff", "%", "stops",
        "eyes", "bigger", "vignette", "no", "|", "  ", "sparkle", "亮", "还原", ".", "then", "greener", "trees",
    };
    // The fixed seed gives the same 2000 texts on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator; the unsigned arithmetic wraps modulo 2^32 by
        // definition. Its low bits repeat after short periods, so the return value drops eight of
        // them.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Two edits, one of them masked to the sky, let steps start from values other than the
    // defaults.
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":30})"), edit_of("light", R"({"exposure":1})", kSky)});
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Joins zero to seven pieces without spaces of its own, so words run together unless a
        // piece brings its separator. Zero pieces test the empty input.
        for (std::uint32_t k = next() % 8; k > 0; --k) text += pieces[next() % pieces.size()];
        auto plan = parse_command(text, recipe);
        if (plan) {
            EXPECT_FALSE(plan->lines.empty()) << text;
            EXPECT_TRUE(plan->reset || !plan->changes.empty()) << text;
            // Applied to a copy, so the next round starts from the same recipe again.
            Recipe applied = recipe;
            apply_plan(applied, *plan);
            continue;
        }
        const std::string& m = plan.error();
        // The two messages that quote the input vary with it, so only their beginnings are
        // compared.
        bool known = m == kEmptyInput || m == kAlreadySet || m == kAlreadySetZh ||
                     m.starts_with("\"") || m.starts_with("没有听懂");
        EXPECT_TRUE(known) << text << " -> " << m;
    }
}

// ---- reset ----------------------------------------------------------------------------------

TEST(ParseCommand, ResetAloneRemovesAllEdits) {
    // The recipe is empty, yet a reset still gives a plan and not the message that nothing
    // changes. In "reset warmer" both words share one clause, and the reset takes it whole, so
    // there is no change beside it.
    for (std::string_view text : {"reset", "start over", "back to original", "重置", "还原一下", "reset warmer"}) {
        auto plan = parse_command(text, Recipe());
        ASSERT_TRUE(plan.has_value()) << text << ": " << plan.error();
        EXPECT_TRUE(plan->reset) << text;
        EXPECT_TRUE(plan->changes.empty()) << text;
        EXPECT_EQ(plan->lines, Lines{"All edits removed"}) << text;
        EXPECT_TRUE(plan->not_understood.empty()) << text;
    }
}

TEST(ParseCommand, StepsAfterAResetStartFromTheClearedPhoto) {
    // With temp at 30 the test can tell the two orders apart: "warmer" after the reset must give
    // 16, counted from the default, and not 46.
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":30})"), edit_of("light", R"({"exposure":1})")});
    auto plan = parse_command("reset and warmer", recipe);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(plan->reset);
    EXPECT_EQ(describe(plan->changes), R"(balance@255 {"temp":16})");
    EXPECT_EQ(plan->lines, (Lines{"All edits removed", "Temperature 0 → 16"}));

    // What came before the reset is undone by it.
    plan = parse_command("brighter, reset", recipe);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(plan->changes.empty());
    EXPECT_EQ(plan->lines, Lines{"All edits removed"});

    // Both old edits must be gone from the recipe, leaving the one made by the step after the
    // reset.
    auto lines = run_command(recipe, "reset and warmer");
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(recipe.edits.size(), 1u);
    EXPECT_EQ(number_at(recipe.edits[0], "temp"), 16.0);
}

// ---- run_command ----------------------------------------------------------------------------

TEST(RunCommand, PassesTheParsersMessageOnAndLeavesTheRecipe) {
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":30})")});
    // A full copy, so the comparison below notices a change anywhere in the recipe and not just in
    // the one edit.
    const Recipe before = recipe;
    // One text for each kind of refusal: nothing typed, nothing understood, and nothing to change.
    for (std::string_view text : {"", "xyz", "exposure to 0"}) {
        auto result = run_command(recipe, text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(recipe, before) << text;
    }
    EXPECT_EQ(run_command(recipe, "").error(), kEmptyInput);
    EXPECT_EQ(run_command(recipe, "xyz").error(), not_understood_en("xyz"));
    EXPECT_EQ(run_command(recipe, "exposure to 0").error(), kAlreadySet);
}

TEST(RunCommand, AppliesThePlanAndReturnsItsLines) {
    // A whole-photo balance edit is there already, so the command must update it, 30 + 16 = 46,
    // and not append a second one.
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":30})")});
    auto lines = run_command(recipe, "warmer");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(applied_text(*lines), "Applied: Temperature 30 → 46");
    ASSERT_EQ(recipe.edits.size(), 1u);
    EXPECT_EQ(number_at(recipe.edits[0], "temp"), 46.0);
    // A second time updates the same edit.
    lines = run_command(recipe, "warmer");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(applied_text(*lines), "Applied: Temperature 46 → 62");
    EXPECT_EQ(recipe.edits.size(), 1u);
}

// Later clauses build on earlier ones while parsing, and this text even holds a reset, but the
// caller's recipe must see none of it until the plan is applied.
TEST(ParseCommand, DoesNotChangeTheRecipe) {
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":30})")});
    const Recipe before = recipe;
    ASSERT_TRUE(parse_command("warmer, brighter sky, reset", recipe).has_value());
    EXPECT_EQ(recipe, before);
}

// ---- applying plans -------------------------------------------------------------------------

TEST(ApplyPlan, ResetWithoutChangesClearsEditsLayersAndGeometry) {
    // Sets something in each part a reset clears, namely edits, layers and geometry, and also the
    // profile and its name, which must survive it.
    Recipe recipe = recipe_with({edit_of("light", R"({"exposure":1})")});
    recipe.layers.push_back(Layer{});
    recipe.geometry.angle = 3;
    recipe.geometry.aspect = "1:1";
    recipe.profile = Profile::Vivid;
    recipe.profileName = "Mine";
    // Made by hand, so apply_plan is tested without the parser.
    EditPlan plan;
    plan.reset = true;
    apply_plan(recipe, plan);
    EXPECT_TRUE(recipe.edits.empty());
    EXPECT_TRUE(recipe.layers.empty());
    EXPECT_EQ(recipe.geometry, Geometry{});
    EXPECT_EQ(recipe.profile, Profile::Vivid);
    EXPECT_EQ(recipe.profileName, "Mine");
}

// A disabled edit that matches tool and region is reused and not joined by a second one. Its old
// value of 50 does not count: the result is 0 + 16 = 16 and not 66. Its id and mask must stay as
// they were.
TEST(ApplyPlan, DisabledRegionEditIsEnabledAgain) {
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":50})", kSky)});
    recipe.edits[0].enabled = false;
    // Copied before the command, which changes this edit in place.
    const std::string id = recipe.edits[0].id;
    const Mask mask = *recipe.edits[0].mask;
    auto lines = run_command(recipe, "warmer sky");
    ASSERT_TRUE(lines.has_value());
    // A disabled edit counts from the tool's default.
    EXPECT_EQ(*lines, Lines{"Sky: Temperature 0 → 16"});
    ASSERT_EQ(recipe.edits.size(), 1u);
    EXPECT_TRUE(recipe.edits[0].enabled);
    EXPECT_EQ(number_at(recipe.edits[0], "temp"), 16.0);
    EXPECT_EQ(recipe.edits[0].id, id);
    EXPECT_EQ(recipe.edits[0].mask, mask);
}

// An edit of the same tool for the whole photo must not be reused for a region: its 10 stays, and
// the sky and the water each get an edit of their own at the end of the list, counted from the
// default.
TEST(ApplyPlan, RegionChangesAppendMaskedEdits) {
    Recipe recipe = recipe_with({edit_of("balance", R"({"temp":10})")});
    ASSERT_TRUE(run_command(recipe, "warmer sky").has_value());
    ASSERT_TRUE(run_command(recipe, "warmer water").has_value());
    ASSERT_EQ(recipe.edits.size(), 3u);
    EXPECT_EQ(number_at(recipe.edits[0], "temp"), 10.0);

    // Taken after both commands, since appending to the vector can move its elements and leave an
    // earlier reference dangling.
    const Edit& sky = recipe.edits[1];
    EXPECT_EQ(sky.tool, "balance");
    EXPECT_EQ(number_at(sky, "temp"), 16.0);
    ASSERT_TRUE(sky.mask.has_value());
    // Ends the test if there is no node, as the next line reads the first one.
    ASSERT_EQ(sky.mask->nodes.size(), 1u);
    const MaskNode& node = sky.mask->nodes[0];
    EXPECT_EQ(node.name, "Sky");
    EXPECT_EQ(node.op, MaskOp::Add);
    EXPECT_FALSE(node.invert);
    EXPECT_TRUE(node.enabled);
    EXPECT_EQ(node.opacity, 100.0f);
    EXPECT_EQ(node.shape, MaskShape{MaskShape::Ai{AiTarget::Sky}});
    EXPECT_FALSE(sky.mask->invert);
    // The feather belongs to the region: 6 for the sky here and 4 for the water below.
    EXPECT_EQ(sky.mask->feather, 6.0f);
    EXPECT_EQ(sky.mask->shift, 0.0f);
    EXPECT_EQ(sky.mask->density, 100.0f);
    EXPECT_NE(node.id, sky.id);
    // The letter n and six hexadecimal digits. The node's id is also drawn separately from that of
    // its edit.
    EXPECT_EQ(node.id.size(), 7u);
    EXPECT_EQ(node.id[0], 'n');

    const Edit& water = recipe.edits[2];
    ASSERT_TRUE(water.mask.has_value());
    EXPECT_EQ(water.mask->nodes[0].name, "Water");
    EXPECT_EQ(water.mask->nodes[0].shape, MaskShape{MaskShape::Ai{AiTarget::Water}});
    EXPECT_EQ(water.mask->feather, 4.0f);
}

// The background has no target of its own: it is the subject with the whole mask inverted, while
// the node stays as it is. The two regions thus share a target and differ in that one flag, which
// a search for an existing edit has to compare.
TEST(ApplyPlan, BackgroundIsTheInvertedSubjectAndNotReusedForTheSubject) {
    Recipe recipe;
    ASSERT_TRUE(run_command(recipe, "darker background").has_value());
    ASSERT_EQ(recipe.edits.size(), 1u);
    // Not to be used after the second command below, which appends an edit and may move this one.
    const Edit& background = recipe.edits[0];
    ASSERT_TRUE(background.mask.has_value());
    EXPECT_TRUE(background.mask->invert);
    EXPECT_EQ(background.mask->nodes[0].name, "Background");
    EXPECT_EQ(background.mask->nodes[0].shape, MaskShape{MaskShape::Ai{AiTarget::Subject}});
    EXPECT_FALSE(background.mask->nodes[0].invert);

    // Starts from 0 because the background's edit does not match. Were it reused by mistake, the
    // line would go from -0.40 to -0.80.
    auto lines = run_command(recipe, "darker subject");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, Lines{"Subject: Exposure 0 → -0.40"});
    ASSERT_EQ(recipe.edits.size(), 2u);
    EXPECT_FALSE(recipe.edits[1].mask->invert);
    EXPECT_EQ(recipe.edits[1].mask->nodes[0].name, "Subject");
}

TEST(ApplyPlan, ValuesOutsideTheRangeAreStoredClamped) {
    Recipe recipe;
    EditChange change;
    change.tool = "light";
    // Both values lie outside the tool's range, one on each side, and mix an integer with a
    // fraction.
    change.params = {{"contrast", json::Value(250)}, {"exposure", json::Value(-9.5)}};
    apply_change(recipe, change);
    ASSERT_EQ(recipe.edits.size(), 1u);
    EXPECT_EQ(number_at(recipe.edits[0], "contrast"), 100.0);
    EXPECT_EQ(number_at(recipe.edits[0], "exposure"), -5.0);
    // A new edit stores the tool's complete set of parameters, not just the two that were changed.
    EXPECT_EQ(recipe.edits[0].params.size(), tools::default_params("light").size());
}

TEST(ApplyPlan, RepeatedKeyInANewEditKeepsTheLaterValue) {
    Recipe recipe;
    EditChange change;
    change.tool = "balance";
    // The parameters are a list of pairs, so the same key can occur twice; the later pair must
    // win.
    change.params = {{"temp", json::Value(10)}, {"temp", json::Value(20)}};
    apply_change(recipe, change);
    ASSERT_EQ(recipe.edits.size(), 1u);
    EXPECT_EQ(number_at(recipe.edits[0], "temp"), 20.0);
}

TEST(ApplyPlan, NewIdsAreNotAlreadyInTheRecipe) {
    // Both edits are built before fresh_id is asked, so that an id drawn in building them cannot
    // shift the two computed below.
    Edit taken = edit_of("light", "{}");
    Edit taken_too = edit_of("color", "{}");
    // The two ids the counter gives next are taken already.
    const std::uint64_t next = std::stoull(fresh_id().substr(1), nullptr, 16);
    // If fresh_id returned n00000a, these would be n00000b and n00000c, the same n and six
    // hexadecimal digits that the counter would hand out next.
    taken.id = fmt::format("n{:06x}", next + 1);
    taken_too.id = fmt::format("n{:06x}", next + 2);
    Recipe recipe = recipe_with({taken, taken_too});
    // A masked edit needs two new ids, one for itself and one for its node, so both taken ids
    // stand in the way.
    ASSERT_TRUE(run_command(recipe, "warmer sky").has_value());
    ASSERT_EQ(recipe.edits.size(), 3u);
    const Edit& added = recipe.edits[2];
    const std::string& node = added.mask->nodes[0].id;
    for (const std::string& id : {taken.id, taken_too.id}) {
        EXPECT_NE(added.id, id);
        EXPECT_NE(node, id);
    }
    EXPECT_NE(node, added.id);
}

// Only a mask equal in shape to the one region_mask builds counts as that region. Masks that come
// close must not match, or a command would overwrite an edit that covers something else.
TEST(FindEdit, MatchesTheRegionMaskExactly) {
    Edit whole = edit_of("light", "{}");
    Edit empty_mask = edit_of("light", "{}");
    // A mask without nodes counts as the whole photo, the same as no mask.
    empty_mask.mask = Mask{};
    Edit sky = edit_of("light", "{}", kSky);
    Edit subject = edit_of("light", "{}", kSubject);
    Edit background = edit_of("light", "{}", kBackground);
    Edit two_nodes = edit_of("light", "{}", kWater);
    // Two nodes, even equal ones, are no longer the plain water region.
    two_nodes.mask->nodes.push_back(two_nodes.mask->nodes[0]);
    Edit inverted_node = edit_of("light", "{}", kGround);
    // The node itself is inverted here, unlike the background, where the flag sits on the mask.
    inverted_node.mask->nodes[0].invert = true;

    // Both edits match the whole photo, and the first in the list is the one returned.
    std::vector<Edit> edits = {empty_mask, whole};
    EXPECT_EQ(find_edit(edits, "light", kWholePhoto), &edits[0]);
    EXPECT_EQ(find_edit(edits, "balance", kWholePhoto), nullptr);
    EXPECT_EQ(find_edit(edits, "light", kSky), nullptr);

    edits = {sky, subject, background, two_nodes, inverted_node};
    EXPECT_EQ(find_edit(edits, "light", kWholePhoto), nullptr);
    EXPECT_EQ(find_edit(edits, "light", kSky), &edits[0]);
    EXPECT_EQ(find_edit(edits, "light", kSubject), &edits[1]);
    EXPECT_EQ(find_edit(edits, "light", kBackground), &edits[2]);
    EXPECT_EQ(find_edit(edits, "light", kWater), nullptr);
    EXPECT_EQ(find_edit(edits, "light", kGround), nullptr);

    // On its own, so that a wrong match cannot hide behind the right edit standing earlier in the
    // list.
    edits = {background};
    EXPECT_EQ(find_edit(edits, "light", kSubject), nullptr);
    edits = {subject};
    EXPECT_EQ(find_edit(edits, "light", kBackground), nullptr);
}

TEST(RegionTable, LabelsTargetsAndInversion) {
    // The order matters: a region's number is its index here, as in the @0 and @5 of the cases
    // above for sky and water.
    const std::vector<std::pair<std::string_view, AiTarget>> expected = {
        {"Sky", AiTarget::Sky},        {"Background", AiTarget::Subject}, {"Skin", AiTarget::Skin},
        {"Subject", AiTarget::Subject}, {"People", AiTarget::Person},      {"Water", AiTarget::Water},
        {"Plants", AiTarget::Plants},  {"Buildings", AiTarget::Building}, {"Mountains", AiTarget::Mountain},
        {"Ground", AiTarget::Ground},
    };
    // Ends the test on a different size, because the loop indexes the table by the expected
    // length.
    ASSERT_EQ(region_table().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(region_table()[i].label, expected[i].first);
        EXPECT_EQ(region_table()[i].target, expected[i].second);
        // The background is the one region that inverts its target.
        EXPECT_EQ(region_table()[i].inverted, i == std::size_t{kBackground});
    }
    // The whole photo lies outside the table, so it has no entry and its mask has no nodes.
    EXPECT_EQ(region_info(kWholePhoto), nullptr);
    EXPECT_TRUE(region_mask(kWholePhoto).nodes.empty());
}

// ---- the pieces of the parser ---------------------------------------------------------------

TEST(HasWord, WholeWordsForAsciiAnywhereForChinese) {
    // Clauses come with a space at either end, as normalize_clause leaves them, so the first and
    // last words have spaces around them too.
    EXPECT_TRUE(has_word(" make it warm ", "warm"));
    EXPECT_FALSE(has_word(" warmer ", "warm"));
    EXPECT_TRUE(has_word(" golden hour look ", "golden hour"));
    EXPECT_FALSE(has_word(" goldenhour ", "golden hour"));
    // Chinese is written without spaces between words, so there a match inside a longer run
    // counts.
    EXPECT_TRUE(has_word(" 暖一点 ", "暖"));
    EXPECT_FALSE(has_word(" 冷一点 ", "暖"));
    EXPECT_FALSE(has_word(" warm ", ""));
}

TEST(NormalizeClause, KeepsLettersDigitsAndNumberSigns) {
    // Runs of white space shrink to one space and one is put at either end. Case is kept, so
    // folding it is not this function's work.
    EXPECT_EQ(normalize_clause("Make   it\twarm!"), " Make it warm ");
    // The signs that belong to numbers stay, as does the ampersand that "b&w" needs, but the comma
    // goes.
    EXPECT_EQ(normalize_clause("+0.5 ev, 50% & more"), " +0.5 ev 50% & more ");
    EXPECT_EQ(normalize_clause("don't (please)"), " don t please ");
    EXPECT_EQ(normalize_clause("20°"), " 20 ");
    EXPECT_EQ(normalize_clause("暖一点，好吗？"), " 暖一点 好吗 ");
    EXPECT_EQ(normalize_clause("café"), " café ");
    // With nothing left between them, the two outer spaces remain.
    EXPECT_EQ(normalize_clause("!!"), "  ");
}

TEST(RemoveWord, RemovesEveryOccurrence) {
    // Neighbouring words share a single space, so a removal that used up the spaces on both sides
    // would miss the second "warm". "warmer" is another word and stays.
    std::string clause = " warm warm warmer warm ";
    remove_word(clause, "warm");
    EXPECT_EQ(clause, " warmer ");
    clause = " 暖一点暖 ";
    remove_word(clause, "暖");
    // A removed Chinese word leaves a space in its place, which keeps the text on its two sides
    // from joining into a new word.
    EXPECT_EQ(clause, "  一点  ");
}

TEST(SplitClauses, TrimsAndSkipsEmptyPieces) {
    // Pieces that are empty or hold nothing but spaces are skipped, so doubled or trailing
    // separators do no harm.
    EXPECT_EQ(split_clauses(" warmer | | brighter|"), (std::vector<std::string>{"warmer", "brighter"}));
    EXPECT_EQ(split_clauses("||"), std::vector<std::string>{});
}

TEST(ContentWords, DropsStopWordsAndWordsWithoutLetters) {
    // The lone hyphen is dropped for having neither letter nor digit. The 20 stays, since digits
    // are enough to make a word here.
    EXPECT_EQ(content_words(" please make it sparkle - 20 "), (std::vector<std::string>{"sparkle", "20"}));
}

TEST(DecodeUtf8, BrokenSequencesBecomeReplacementCharacters) {
    // One character each of one, two, three and four bytes.
    EXPECT_EQ(decode_utf8("a\u00e9\u6696\U0001F600"), U"a\u00e9\u6696\U0001F600");
    // A sequence cut short gives one replacement character for the bytes that began it validly,
    // and the x in the next line is not swallowed.
    EXPECT_EQ(decode_utf8("\xe6\x9a"), U"\uFFFD");
    EXPECT_EQ(decode_utf8("\xe6\x9ax"), U"\uFFFDx");
    // The byte C0 cannot start a character, so both bytes are replaced one by one.
    EXPECT_EQ(decode_utf8("\xc0\xaf"), U"\uFFFD\uFFFD");
    // These bytes would encode the surrogate U+D800 and the next four a value above U+10FFFF.
    // Neither is allowed in UTF-8, so each byte is replaced.
    EXPECT_EQ(decode_utf8("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(decode_utf8("\xf4\x90\x80\x80"), U"\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(encode_utf8(decode_utf8("暖一点 \U0001F600")), "暖一点 \U0001F600");
}

TEST(ValueText, FormatsBooleansAndNumbers) {
    // Whole numbers print without decimals and others with two, whichever kind the JSON value has:
    // 16 and 16.0 look alike to the user.
    EXPECT_EQ(value_text(json::Value(true)), "on");
    EXPECT_EQ(value_text(json::Value(false)), "off");
    EXPECT_EQ(value_text(json::Value(0)), "0");
    EXPECT_EQ(value_text(json::Value(0.0)), "0");
    // Negative zero must not show up as "-0".
    EXPECT_EQ(value_text(json::Value(-0.0)), "0");
    EXPECT_EQ(value_text(json::Value(0.2)), "0.20");
    EXPECT_EQ(value_text(json::Value(-12)), "-12");
    EXPECT_EQ(value_text(json::Value(16.0)), "16");
    EXPECT_EQ(value_text(json::Value(std::uint64_t{7})), "7");
    EXPECT_EQ(value_text(json::Value("#ffffff")), "\"#ffffff\"");
    EXPECT_EQ(value_text(json::Value()), "null");
}

TEST(JsonNumber, RoundsToWholeNumbersOrTwoDecimals) {
    // Rounding removes the trailing digits that binary fractions can leave after a multiplication,
    // so the value written is a plain 0.72.
    EXPECT_EQ(json_number(0.4 * 1.8), json::Value(0.72));
    EXPECT_EQ(json_number(1.0 / 3.0), json::Value(0.33));
    EXPECT_EQ(json_number(16.0000000001), json::Value(16));
    EXPECT_EQ(json_number(-2.5), json::Value(-2.5));
    EXPECT_EQ(json_number(-0.001), json::Value(0.0));
    // JSON has no way to write NaN or infinity, so both become null.
    EXPECT_EQ(json_number(std::nan("")), json::Value());
    EXPECT_EQ(json_number(HUGE_VAL), json::Value());
}

TEST(CurrentNumber, ReadsTheEnabledEditOrTheDefault) {
    Recipe recipe = recipe_with({edit_of("sharpen", R"({"amount":40})"), edit_of("balance", R"({"temp":20})", kSky)});
    EXPECT_EQ(current_number(recipe, "sharpen", "amount", kWholePhoto), 40.0);
    // The sharpen edit is for the whole photo and does not count for the sky, so the default of 25
    // is read.
    EXPECT_EQ(current_number(recipe, "sharpen", "detail", kSky), 25.0);
    EXPECT_EQ(current_number(recipe, "balance", "temp", kSky), 20.0);
    EXPECT_EQ(current_number(recipe, "balance", "temp", kWholePhoto), 0.0);
    // An unknown parameter or tool gives 0 and no failure.
    EXPECT_EQ(current_number(recipe, "sharpen", "nothing", kWholePhoto), 0.0);
    EXPECT_EQ(current_number(recipe, "nosuchtool", "amount", kWholePhoto), 0.0);
    // Switching the edit off brings back the default, 0, though its 40 is still stored.
    recipe.edits[0].enabled = false;
    EXPECT_EQ(current_number(recipe, "sharpen", "amount", kWholePhoto), 0.0);
}

TEST(CurrentValue, ReadsTheEnabledEditOrTheDefaultOrNull) {
    std::vector<Edit> edits = {edit_of("bw", R"({"enabled":false})")};
    EXPECT_EQ(current_value(edits, "bw", kWholePhoto, "enabled"), json::Value(false));
    // Stored value and default differ on purpose: once the edit is disabled, true must come back
    // instead of the stored false.
    edits[0].enabled = false;
    EXPECT_EQ(current_value(edits, "bw", kWholePhoto, "enabled"), json::Value(true));
    // An unknown key gives null here, where current_number gives 0.
    EXPECT_EQ(current_value(edits, "bw", kWholePhoto, "nothing"), json::Value());
}

TEST(Vocabulary, TablesHaveTheirSizes) {
    const Vocabulary& v = vocabulary();
    // The counts catch a row that was lost or added unnoticed; whoever changes a table on purpose
    // has to change its number here too.
    EXPECT_EQ(v.slight.size(), 17u);
    EXPECT_EQ(v.strong.size(), 18u);
    EXPECT_EQ(v.decrease.size(), 17u);
    EXPECT_EQ(v.regions.size(), 10u);
    EXPECT_EQ(v.stop_words.size(), 106u);
    EXPECT_EQ(v.chinese_filler.size(), 84u);
    EXPECT_EQ(v.phrases.size(), 42u);
    // Rows must stand in the order of the region numbers, so that an index and a region mean the
    // same.
    for (std::size_t i = 0; i < v.regions.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(v.regions[i].region), i);
    // Every tool and colour key the phrase rules write is in the tool table.
    for (const PhraseRow& row : v.phrases) {
        if (row.kind == PhraseKind::Colour) {
            // The key is built from the colour's name and an S for saturation: "red" gives redS.
            EXPECT_NE(tools::find("hsl")->param(std::string(row.colour) + "S"), nullptr) << row.colour;
        }
    }
}

// Calls phrase_changes directly for each row under many conditions, because a misspelt tool or key
// in a seldom used branch would not show in the command tables above.
TEST(PhraseChanges, EveryRowWritesOnlyKnownToolsAndKeys) {
    const Vocabulary& v = vocabulary();
    Recipe recipe;
    for (const PhraseRow& row : v.phrases) {
        // One region for the whole photo and three masked ones. With 42 rows, 4 regions, 3 tones
        // and 2 directions this makes 1008 calls.
        for (Region region : {kWholePhoto, kSky, kBackground, kPlants}) {
            for (Tone tone : {Tone::None, Tone::Shadows, Tone::Highlights}) {
                for (double direction : {1.0, -1.0}) {
                    PhraseContext context;
                    // A clause without number or known phrase, so the rows give their built-in
                    // steps.
                    context.clause = " x ";
                    // The context holds a pointer, so the recipe must outlive it; it is empty, so
                    // values start from the defaults.
                    context.recipe = &recipe;
                    context.direction = direction;
                    context.region = region;
                    context.tone = tone;
                    std::vector<EditChange> changes = phrase_changes(row, context);
                    EXPECT_GE(changes.size(), 1u) << row.words[0];
                    EXPECT_LE(changes.size(), 3u) << row.words[0];
                    for (const EditChange& change : changes) {
                        const ToolSpec* spec = tools::find(change.tool);
                        // Ends the test on an unknown tool, because the loop below reads through
                        // spec.
                        ASSERT_NE(spec, nullptr) << change.tool;
                        for (const auto& [key, value] : change.params) {
                            EXPECT_NE(spec->param(key), nullptr) << change.tool << "/" << key;
                            // json_number turns a result that is not finite into null, so a null
                            // here points to a failed calculation.
                            EXPECT_FALSE(value.is_null()) << change.tool << "/" << key;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vantorel::ai::command
