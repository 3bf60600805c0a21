/*
 * Guards the table of tools that the parameter rules are driven by. Some tests walk every row and
 * check general rules, such as unique ids and keys, code format, and defaults that are valid for
 * their own parameter. Others pin totals and chosen entries, so adding, moving or regrouping a
 * tool means updating the counts here. The remaining ones check lookup, sharing of the single
 * table between threads, and the conversion of each kind of default to JSON.
 */
#include "vantorel/contract/tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

const ToolParam& param_of(std::string_view tool, std::string_view key) {
    // A fatal ASSERT can be used only in functions returning void, so this helper records the
    // failure with EXPECT and carries on with null checks.
    const ToolSpec* row = tools::find(tool);
    EXPECT_NE(row, nullptr) << tool;
    const ToolParam* p = row != nullptr ? row->param(key) : nullptr;
    EXPECT_NE(p, nullptr) << tool << "/" << key;
    // Static, because a reference to it is returned and has to stay valid after the call. Callers
    // thus get a usable parameter even after a failed lookup, and the run continues.
    static const ToolParam kMissing{"", "", {ParamValue::Toggle{}}};
    return p != nullptr ? *p : kMissing;
}

// Goes through to_json and then to text, so that expected defaults can be written as JSON
// literals.
std::string default_text(std::string_view tool, std::string_view key) {
    return json::to_string(param_of(tool, key).value.to_json());
}

TEST(ToolTable, HoldsFiftyOneRowsWithUniqueIds) {
    auto rows = tools::table();
    ASSERT_EQ(rows.size(), 51u);
    std::set<std::string_view> ids;
    for (const ToolSpec& s : rows) {
        // The second member of insert's result is false if the id was already in the set.
        EXPECT_TRUE(ids.insert(s.id).second) << "duplicate id " << s.id;
        EXPECT_FALSE(s.id.empty());
        EXPECT_TRUE(std::all_of(s.id.begin(), s.id.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << s.id;
    }
    EXPECT_EQ(rows.front().id, "enhance");
    EXPECT_EQ(rows.back().id, "restore");
}

TEST(ToolTable, IsBuiltOnceAndSharedAcrossThreads) {
    // Every thread writes only its own slot and the vector is not resized meanwhile, so no lock is
    // needed.
    std::vector<const ToolSpec*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = tools::table().data(); });
    // The slots may be read only after all threads have ended.
    for (auto& t : threads) t.join();
    for (const ToolSpec* p : seen) EXPECT_EQ(p, tools::table().data());
    // Builds a table directly instead of using the shared one; it has to have the same number of
    // rows.
    EXPECT_EQ(tools::build_table().size(), 51u);
}

TEST(ToolTable, CodesHaveAFamilyAndTwoDigits) {
    for (const ToolSpec& s : tools::table()) {
        std::string_view code = s.code;
        std::size_t dash = code.find('-');
        // Must stop here on failure: npos + 1 wraps round to 0, and the whole code would be taken
        // for digits.
        ASSERT_NE(dash, std::string_view::npos) << s.id;
        // The dash belongs to the family, so "DEV-07" splits into "DEV-" and "07".
        std::string_view family = code.substr(0, dash + 1);
        EXPECT_TRUE(family == "DEV-" || family == "CRE-" || family == "POR-" || family == "AI-") << code;
        std::string_view digits = code.substr(dash + 1);
        EXPECT_EQ(digits.size(), 2u) << code;
        EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) << code;
    }
}

TEST(ToolTable, SeveralToolsShareACode) {
    std::map<std::string_view, std::vector<std::string_view>> by_code;
    // Ids are appended in table order, so the lists below also fix the order of rows that share a
    // code.
    for (const ToolSpec& s : tools::table()) by_code[s.code].push_back(s.id);
    EXPECT_EQ(by_code["DEV-07"], (std::vector<std::string_view>{"structure", "sharpen"}));
    EXPECT_EQ(by_code["CRE-09"], (std::vector<std::string_view>{"dramatic", "lut", "toning", "matte", "mystical",
                                                                 "glow", "grain", "neon"}));
    EXPECT_EQ(by_code["DEV-19"], (std::vector<std::string_view>{"erase", "clone"}));
    EXPECT_EQ(by_code["CRE-05"], (std::vector<std::string_view>{"golden", "foliage"}));
    EXPECT_EQ(by_code["CRE-06"], (std::vector<std::string_view>{"twilight", "water"}));
    // The 51 rows use 40 distinct codes, so a code cannot serve as a key for a tool; the id does
    // that.
    EXPECT_EQ(by_code.size(), 40u);
}

TEST(ToolTable, FindIsExactAndCaseSensitive) {
    const ToolSpec* light = tools::find("light");
    ASSERT_NE(light, nullptr);
    // Compares addresses: find returns a pointer into the shared table, not a copy.
    EXPECT_EQ(light, &tools::table()[1]);
    EXPECT_EQ(light->code, "DEV-01");
    for (std::string_view id : {"Light", "light ", "", "ligh", "lightx"}) EXPECT_EQ(tools::find(id), nullptr) << id;
    for (const ToolSpec& s : tools::table()) EXPECT_EQ(tools::find(s.id), &s);
}

TEST(ToolTable, GroupsAndLabels) {
    std::map<ToolGroup, int> counts;
    for (const ToolSpec& s : tools::table()) ++counts[s.group];
    // The five counts add up to the 51 rows, so moving a tool to another group changes two of
    // them.
    EXPECT_EQ(counts[ToolGroup::Essentials], 19);
    EXPECT_EQ(counts[ToolGroup::Landscape], 8);
    EXPECT_EQ(counts[ToolGroup::Portrait], 7);
    EXPECT_EQ(counts[ToolGroup::Creative], 13);
    EXPECT_EQ(counts[ToolGroup::Quality], 4);
    // Filed under Quality although it stands among the Essentials rows.
    EXPECT_EQ(tools::find("rawdetail")->group, ToolGroup::Quality);
    EXPECT_EQ(tools::find("rawdetail")->code, "DEV-22");
    EXPECT_EQ(&tools::table()[19], tools::find("rawdetail"));

    EXPECT_EQ(tools::group_label(ToolGroup::Essentials), "Essentials");
    EXPECT_EQ(tools::group_label(ToolGroup::Landscape), "Landscape");
    EXPECT_EQ(tools::group_label(ToolGroup::Portrait), "Portrait");
    EXPECT_EQ(tools::group_label(ToolGroup::Creative), "Creative");
    EXPECT_EQ(tools::group_label(ToolGroup::Quality), "Quality");
    // A number matching none of the five groups has to give a label without failing.
    EXPECT_EQ(tools::group_label(static_cast<ToolGroup>(5)), "");
}

TEST(ToolTable, OnlyBwIsASwitchToolAndEveryToolHasParameters) {
    for (const ToolSpec& s : tools::table()) {
        EXPECT_EQ(s.switchable, s.id == "bw") << s.id;
        EXPECT_FALSE(s.params.empty()) << s.id;
    }
    const ToolParam& enabled = param_of("bw", "enabled");
    // Stops before the next line would dereference a null pointer.
    ASSERT_NE(enabled.value.as_toggle(), nullptr);
    EXPECT_TRUE(enabled.value.as_toggle()->default_);
}

TEST(ToolTable, ParameterCountsByKindAndUnit) {
    std::map<ParamValue::Kind, int> kinds;
    std::map<std::string_view, int> units;
    int total = 0;
    for (const ToolSpec& s : tools::table()) {
        for (const ToolParam& p : s.params) {
            ++total;
            ++kinds[p.value.kind()];
            // Units are counted only where a number has one, so the unit map covers 20 of the 236
            // numbers.
            if (const auto* n = p.value.as_number(); n != nullptr && n->unit) ++units[*n->unit];
        }
    }
    // The kinds sum to this total: 236 + 9 + 10 + 5 + 30 = 290.
    EXPECT_EQ(total, 290);
    EXPECT_EQ(kinds[ParamValue::Kind::Number], 236);
    EXPECT_EQ(kinds[ParamValue::Kind::Choice], 9);
    EXPECT_EQ(kinds[ParamValue::Kind::Toggle], 10);
    EXPECT_EQ(kinds[ParamValue::Kind::Color], 5);
    EXPECT_EQ(kinds[ParamValue::Kind::Custom], 30);
    // Comparing the whole map means that a unit with a new spelling fails, not just a changed
    // count.
    EXPECT_EQ(units, (std::map<std::string_view, int>{{"EV", 1}, {"px", 1}, {"\u00b0", 15}, {"%", 3}}));
}

TEST(ToolTable, KeysAreUniqueWithinATool) {
    for (const ToolSpec& s : tools::table()) {
        std::set<std::string_view> keys;
        for (const ToolParam& p : s.params) {
            // Uniqueness holds per tool only: amount, for instance, occurs in both sharpen and
            // fog. A repeated key would also break the size comparison made for default_params.
            EXPECT_TRUE(keys.insert(p.key).second) << s.id << "/" << p.key;
            EXPECT_FALSE(p.label.empty()) << s.id << "/" << p.key;
        }
    }
}

TEST(ToolTable, NumberDefaultsLieInRangeOnTheStepGrid) {
    for (const ToolSpec& s : tools::table()) {
        for (const ToolParam& p : s.params) {
            const auto* n = p.value.as_number();
            if (n == nullptr) continue;
            SCOPED_TRACE(std::string(s.id) + "/" + std::string(p.key));
            EXPECT_LE(n->min, n->max);
            EXPECT_GT(n->step, 0.0);
            EXPECT_GE(n->default_, n->min);
            EXPECT_LE(n->default_, n->max);
            // The grid is counted from zero, not from the minimum: radius of sharpen has default 1
            // and step 0.1, giving 10 steps, although its range starts at 0.5. The tolerance is
            // needed because steps such as 0.1 have no exact binary form.
            double steps = n->default_ / n->step;
            EXPECT_NEAR(steps, std::round(steps), 1e-9);
            EXPECT_TRUE(std::isfinite(n->default_));
        }
    }
}

TEST(ToolTable, ChoiceAndColorDefaultsAreWellFormed) {
    for (const ToolSpec& s : tools::table()) {
        for (const ToolParam& p : s.params) {
            SCOPED_TRACE(std::string(s.id) + "/" + std::string(p.key));
            if (const auto* c = p.value.as_choice()) {
                EXPECT_GE(c->options.size(), 2u);
                // A default outside its own options would be a value that clamping has to refuse.
                EXPECT_NE(std::find(c->options.begin(), c->options.end(), c->default_), c->options.end());
            }
            if (const auto* c = p.value.as_color()) {
                // The length is settled first, since the lines below index the text and cut it at
                // position 1.
                ASSERT_EQ(c->default_.size(), 7u);
                EXPECT_EQ(c->default_[0], '#');
                for (char ch : c->default_.substr(1)) {
                    // Table defaults use small hex letters only, while clamp_params accepts
                    // capitals as well.
                    EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << ch;
                }
            }
            if (const auto* c = p.value.as_custom()) {
                // Custom defaults are produced by calling this function, so it has to be set for
                // every such parameter.
                EXPECT_NE(c->make_default, nullptr);
            }
        }
    }
}

TEST(ToolTable, NumberRangesOfNotableParameters) {
    struct Case {
        std::string_view tool, key;
        double min, max, def, step;
        std::optional<std::string_view> unit;
    };
    // Picks ranges that differ from the usual pattern: one that ends at zero, fractional steps, a
    // step of 2, and defaults away from zero.
    const Case cases[] = {
        {"starlight", "beams", 4, 16, 8, 2, std::nullopt},
        {"twilight", "dawn", -18, 0, -6, 1, "\u00b0"},
        {"sharpen", "radius", 0.5, 3, 1, 0.1, "px"},
        {"light", "exposure", -5, 5, 0, 0.01, "EV"},
        {"sunrays", "rays", 4, 60, 24, 1, std::nullopt},
        {"sunrays", "warmth", -100, 100, 30, 1, std::nullopt},
        {"studio", "angle", -180, 180, -45, 1, "\u00b0"},
        {"overlay", "scale", 10, 400, 100, 1, "%"},
        {"background", "imgScale", 50, 300, 100, 1, "%"},
        {"toning", "lowHue", 0, 360, 220, 1, "\u00b0"},
        {"hsl", "magentaL", -100, 100, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + "/" + std::string(c.key));
        // The pointer stays valid after the call because param_of returns a reference to a
        // parameter that outlives it.
        const auto* n = param_of(c.tool, c.key).value.as_number();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->min, c.min);
        EXPECT_EQ(n->max, c.max);
        EXPECT_EQ(n->default_, c.def);
        EXPECT_EQ(n->step, c.step);
        EXPECT_EQ(n->unit, c.unit);
    }
}

TEST(ToolTable, ColorMixerFollowsTheColourRule) {
    const ToolSpec* hsl = tools::find("hsl");
    ASSERT_NE(hsl, nullptr);
    // The loops below index params without a check of their own, so the count of 8 colours times 3
    // suffixes must hold first.
    ASSERT_EQ(hsl->params.size(), 24u);
    const std::pair<std::string_view, std::string_view> colours[] = {
        {"red", "Red"},   {"orange", "Orange"}, {"yellow", "Yellow"}, {"green", "Green"},
        {"aqua", "Aqua"}, {"blue", "Blue"},     {"purple", "Purple"}, {"magenta", "Magenta"}};
    // Runs on across both loops, three entries for each colour: orangeS is at 1 * 3 + 1 = 4.
    std::size_t i = 0;
    for (const auto& [colour, label] : colours) {
        for (std::string_view suffix : {"H", "S", "L"}) {
            const ToolParam& p = hsl->params[i++];
            EXPECT_EQ(p.key, std::string(colour) + std::string(suffix));
            // All three parameters of a colour carry the same label; only the key tells them
            // apart.
            EXPECT_EQ(p.label, label);
            const auto* n = p.value.as_number();
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->min, -100);
            EXPECT_EQ(n->max, 100);
            EXPECT_EQ(n->default_, 0);
            EXPECT_EQ(n->step, 1);
            EXPECT_FALSE(n->unit.has_value());
        }
    }
}

TEST(ToolTable, ChoiceOptionsInOrder) {
    const auto* fog = param_of("fog", "type").value.as_choice();
    ASSERT_NE(fog, nullptr);
    // Copied into a vector so that contents and order can be compared in one step.
    EXPECT_EQ(std::vector<std::string_view>(fog->options.begin(), fog->options.end()),
              (std::vector<std::string_view>{"fog", "mist", "haze", "layered"}));
    const auto* blend = param_of("overlay", "blend").value.as_choice();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(std::vector<std::string_view>(blend->options.begin(), blend->options.end()),
              (std::vector<std::string_view>{"screen", "multiply", "overlay", "soft light", "normal"}));
    EXPECT_EQ(blend->default_, "screen");
}

TEST(ToolTable, NeedsListAiTargets) {
    struct Case {
        std::string_view tool;
        std::vector<AiTarget> needs;
    };
    const Case cases[] = {
        {"enhance", {AiTarget::Sky}},
        {"light", {}},
        {"structure", {AiTarget::Person}},
        {"sky", {AiTarget::Sky, AiTarget::Water, AiTarget::Depth}},
        {"sunrays", {AiTarget::Sky, AiTarget::Subject, AiTarget::Depth}},
        {"starlight", {AiTarget::Person, AiTarget::Skin}},
        {"overlay", {AiTarget::Subject, AiTarget::Sky}},
        {"face", {AiTarget::Landmarks}},
        {"studio", {AiTarget::Depth, AiTarget::Subject, AiTarget::Landmarks}},
        {"restore", {}},
    };
    // The lists are compared as vectors, so the order of the targets counts too.
    for (const Case& c : cases) EXPECT_EQ(tools::find(c.tool)->needs, c.needs) << c.tool;
    int with_needs = 0;
    for (const ToolSpec& s : tools::table()) with_needs += s.needs.empty() ? 0 : 1;
    // The other 32 tools name no target.
    EXPECT_EQ(with_needs, 19);
}

TEST(ParamValueToJson, GivesEachKindsDefault) {
    struct Case {
        std::string_view tool, key, json;
    };
    // Covers every kind of parameter. Numbers always carry a decimal point, even whole ones like
    // -6.0, and custom defaults vary in shape: nested arrays, an object, an empty list, text or a
    // pair.
    const Case cases[] = {
        {"light", "exposure", "0.0"},
        {"sharpen", "radius", "1.0"},
        {"twilight", "dawn", "-6.0"},
        {"fog", "type", "\"fog\""},
        {"bw", "enabled", "true"},
        {"sky", "flip", "false"},
        {"neon", "colorA", "\"#ff3d81\""},
        {"curves", "rgb", "[[0.0,0.0],[1.0,1.0]]"},
        {"curves", "zones", "{}"},
        {"clone", "spots", "[]"},
        {"erase", "result", "\"\""},
        {"erase", "basis", "\"\""},
        {"vignette", "center", "[0.5,0.5]"},
        {"sunrays", "center", "[0.5,0.2]"},
    };
    for (const Case& c : cases) EXPECT_EQ(default_text(c.tool, c.key), c.json) << c.tool << "/" << c.key;
    // The float 0.0, not the integer 0.
    EXPECT_EQ(param_of("light", "exposure").value.to_json(), json::Value(0.0));
    // is_neutral draws the same line: a stored integer 0 does not match this default.
    EXPECT_FALSE(param_of("light", "exposure").value.to_json() == json::Value(0));
}

TEST(ParamValueToJson, NonFiniteNumberDefaultGivesNull) {
    // The third value is the default; the range and step are ordinary, so the null can come only
    // from the NaN.
    ParamValue v{ParamValue::Number{0, 1, std::nan(""), 1, std::nullopt}};
    EXPECT_TRUE(v.to_json().is_null());
}

TEST(ParamValueToJson, CustomDefaultsAreFreshValues) {
    const ToolParam& rgb = param_of("curves", "rgb");
    json::Value a = rgb.value.to_json();
    json::Value b = rgb.value.to_json();
    ASSERT_NE(a.as_array(), nullptr);
    // Emptying one result must affect neither the second nor the table. If the array were shared,
    // changing one edit's curve would alter the default for later ones.
    a.as_array()->clear();
    EXPECT_EQ(json::to_string(b), "[[0.0,0.0],[1.0,1.0]]");
    EXPECT_EQ(json::to_string(rgb.value.to_json()), "[[0.0,0.0],[1.0,1.0]]");
}

}  // namespace
}  // namespace vantorel
