/*
 * Pins two file formats that treat bad input in opposite ways. Preset files are read leniently:
 * from_json refuses text that is no preset file or has a newer version, but otherwise drops
 * unreadable edits, and presets left with nothing, without an error. What to_json writes is
 * checked by reading it back. Export preset lists are strict, one bad entry failing the list, and
 * are tested on disk in a temporary directory by saving, deleting and loading in turn. The
 * builders file_with and preset_with assemble the input from raw JSON fragments.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;

// The commas around extra are fixed, so it must hold at least one whole member; a case without a
// version passes some other key instead.
std::string file_with(const std::string& presets, const std::string& extra = R"("version": 1)") {
    return R"({"format": "vantorel-preset", )" + extra + R"(, "presets": )" + presets + "}";
}

// Unlike extra in file_with, more is appended directly and has to begin with its own comma.
std::string preset_with(const std::string& recipe, const std::string& more = "") {
    return R"({"name": "Warm", "group": "Mine", "recipe": )" + recipe + more + "}";
}

// Carries an id and a parameter named stray on purpose: the tests expect the id to be replaced and
// the parameter to be kept.
const std::string kLight = R"({"tool": "light", "params": {"exposure": 0.5, "stray": 1}, "id": "x"})";
const std::string kColor = R"({"tool": "color", "params": {}, "enabled": false})";

// A refused file is recorded as a failure and comes back as an empty list, so callers that index
// into the result assert its size first.
std::vector<PresetFileEntry> read_ok(const std::string& text) {
    auto r = preset_file::from_json(text);
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
    return r ? *r : std::vector<PresetFileEntry>{};
}

TEST(PresetFile, MessagesForFilesThatAreNoPresetFiles) {
    const std::string not_preset(preset_file::kNotAPreset);
    const std::string newer(preset_file::kNewerVersion);
    struct Case {
        std::string text;
        std::string error;
    };
    // The format must match exactly, a trailing space being enough to refuse it, and it is judged
    // before the version: with no format, version 2 still gives the not-a-preset message. Text
    // after the closing brace is refused as well, and deeply nested arrays end in the same message
    // as any other wrong file.
    const Case cases[] = {
        {"", not_preset},
        {"[]", not_preset},
        {R"({"format": "vantorel-preset", "presets": {}})", not_preset},
        {R"({"format": "vantorel-preset ", "presets": []})", not_preset},
        {R"({"presets": [], "version": 2})", not_preset},
        {R"({"format": "vantorel-preset", "presets": []} {})", not_preset},
        {R"({"format": "vantorel-preset", "presets": []} x)", not_preset},
        {std::string(128, '[') + std::string(128, ']'), not_preset},
        {file_with("[]", R"("version": 1.5)"), newer},
        {file_with("[]", R"("version": 2)"), newer},
    };
    for (const auto& c : cases) {
        auto r = preset_file::from_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
    // A number above 1 counts as newer, but a string, null, a negative number or no version at all
    // does not block reading. The blank lines added at the end show that trailing white space is
    // allowed, unlike other trailing text.
    for (const char* version : {R"("version": 1)", R"("version": 1.0)", R"("version": -3)", R"("version": "2")",
                                R"("version": null)", R"("other": 0)"})
        EXPECT_TRUE(read_ok(file_with("[]", version) + "\n\n").empty()) << version;
}

// Of seven list elements three survive. A preset without edits is kept when it has a readable
// profile, whether written as a name or as a map with one key. It is dropped when the profile is
// misspelt, when edits is missing, or when there is no recipe.
TEST(PresetFile, ReadsPresetsAndDegradesSilently) {
    auto entries = read_ok(file_with("[" +
                                     preset_with(R"({"edits": [)" + kLight + "," + kColor +
                                                 R"(, 7, null, "x", [1], {"tool": "nosuch", "params": {}}]})") +
                                     R"(, {"name": "  Spaced  ", "recipe": {"edits": [], "profile": "vivid"}})"
                                     R"(, {"name": 5, "recipe": {"edits": [], "profile": {"vivid": null}}})"
                                     R"(, {"recipe": {"edits": [], "profile": "Vivid"}})"
                                     R"(, {"recipe": {"profile": "vivid"}})"
                                     R"(, {"edits": [], "profile": "vivid"})"
                                     R"(, 3])"));
    ASSERT_EQ(entries.size(), 3u);
    const PresetFileEntry& warm = entries[0];
    EXPECT_EQ(warm.name, "Warm");
    EXPECT_EQ(warm.group, "Mine");
    // The list held seven elements: the five after the light and color edits, among them an edit
    // of an unknown tool, vanish without harming their neighbours.
    ASSERT_EQ(warm.recipe.edits.size(), 2u);
    EXPECT_EQ(warm.recipe.edits[0].tool, "light");
    EXPECT_TRUE(warm.recipe.edits[0].enabled);
    EXPECT_TRUE(warm.recipe.edits[0].params.contains("stray"));  // read as the file holds it
    EXPECT_NE(warm.recipe.edits[0].id, "x");
    EXPECT_NE(warm.recipe.edits[0].id, warm.recipe.edits[1].id);
    EXPECT_FALSE(warm.recipe.edits[1].enabled);
    // This is the version of the recipe, which is 2 although the file around it says 1.
    EXPECT_EQ(warm.recipe.version, 2u);
    EXPECT_EQ(warm.recipe.geometry, Geometry());
    // Names are trimmed, a missing group becomes "My presets", and a name that is not a string
    // becomes "Preset".
    EXPECT_EQ(entries[1].name, "Spaced");
    EXPECT_EQ(entries[1].group, "My presets");
    EXPECT_EQ(entries[1].recipe.profile, Profile::Vivid);
    EXPECT_EQ(entries[2].name, "Preset");

    // Edits that do not read are dropped.
    for (const char* bad : {R"({"tool": "light", "params": {}, "enabled": "yes"})", R"({"tool": "light"})",
                            R"({"tool": "light", "params": []})", R"({"params": {}})",
                            R"({"tool": "light", "params": {}, "mask": 3})"}) {
        // The bad edit stands alone and there is no profile, so dropping it leaves the preset
        // empty and the preset goes too. An empty list thus proves the edit was dropped. A bad
        // mask or enabled costs the whole edit, not just that field.
        auto r = read_ok(file_with("[" + preset_with(std::string(R"({"edits": [)") + bad + "]}") + "]"));
        EXPECT_TRUE(r.empty()) << bad;
    }
}

// The parts array names what a preset may bring along. With "light" alone, the color edit goes and
// the profile falls back to Standard because "profile" is not listed; the stray 3 is ignored. An
// empty array lets nothing through, so the preset disappears, while a parts that is not an array
// means no filter.
TEST(PresetFile, PartsFilterEditsAndProfile) {
    std::string recipe = R"({"edits": [)" + kLight + "," + kColor + R"(], "profile": "vivid"})";
    auto light_only = read_ok(file_with("[" + preset_with(recipe, R"(, "parts": ["light", 3])") + "]"));
    ASSERT_EQ(light_only.size(), 1u);
    ASSERT_EQ(light_only[0].recipe.edits.size(), 1u);
    EXPECT_EQ(light_only[0].recipe.edits[0].tool, "light");
    EXPECT_EQ(light_only[0].recipe.profile, Profile::Standard);
    EXPECT_TRUE(read_ok(file_with("[" + preset_with(recipe, R"(, "parts": [])") + "]")).empty());
    auto unfiltered = read_ok(file_with("[" + preset_with(recipe, R"(, "parts": "light")") + "]"));
    ASSERT_EQ(unfiltered.size(), 1u);
    EXPECT_EQ(unfiltered[0].recipe.edits.size(), 2u);
}

TEST(PresetFile, AssetsNamingPathsAreDropped) {
    // An asset written as a path loses that one parameter, and its edit stays with the amount. The
    // plain name "linen" is kept as it is.
    auto entries = read_ok(file_with(
        "[" + preset_with(R"({"edits": [{"tool": "lut", "params": {"asset": "../../etc/passwd", "amount": 50}},)"
                          R"({"tool": "lut", "params": {"asset": "linen"}}]})") +
        "]"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].recipe.edits[0].params.contains("asset"));
    EXPECT_TRUE(entries[0].recipe.edits[0].params.contains("amount"));
    EXPECT_EQ(*entries[0].recipe.edits[1].params.find("asset"), json::Value("linen"));
}

// Builds a recipe with more than a preset file carries: the layers and the profile name are set
// here so that the end of the test can show they do not come back.
TEST(PresetFile, WrittenFilesReadBack) {
    Recipe r;
    r.profile = Profile::Vivid;
    r.edits.push_back(Edit::new_("light", {}));
    r.edits.push_back(Edit::new_("light", {}));
    r.edits.push_back(Edit::new_("color", {}));
    Mask m;
    m.feather = 0.3f;
    m.nodes.push_back({"n77", "Sky", MaskOp::Add, false, true, 100, {MaskShape::Ai{AiTarget::Sky}}});
    r.edits[2].mask = m;
    r.layers.emplace_back();
    r.profileName = "gone";
    preset_file::Preset p{" Warm ", "Mine", r};
    std::string text = preset_file::to_json(std::span(&p, 1));
    // rfind with position 0 can match at the very start only, so this is a prefix check. It also
    // fixes the indent of two spaces and the order of the keys, with group first in a preset.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"vantorel-preset\",\n  \"presets\": [\n    {\n      \"group\": \"Mine\",", 0),
              0u)
        << text;
    // Two light edits and one color edit give each tool once, in order of first appearance, and
    // then "profile" because the recipe does not use the standard one.
    EXPECT_NE(text.find("\"parts\": [\n        \"light\",\n        \"color\",\n        \"profile\"\n      ],"),
              std::string::npos)
        << text;
    // The float 0.3f is widened to double before it is written, which brings out the digits beyond
    // 0.3.
    EXPECT_NE(text.find("\"feather\": 0.30000001192092896,"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  \"version\": 1\n}\n")) << text;

    auto back = read_ok(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Warm");
    EXPECT_EQ(back[0].recipe.profile, Profile::Vivid);
    ASSERT_EQ(back[0].recipe.edits.size(), 3u);
    EXPECT_EQ(back[0].recipe.edits[2].mask->nodes[0].id, "n77");
    EXPECT_EQ(back[0].recipe.edits[0].params, r.edits[0].params);
    EXPECT_TRUE(back[0].recipe.layers.empty());
    EXPECT_FALSE(back[0].recipe.profileName);
    // Mask node ids read from a file raise the id counter past them.
    EXPECT_GT(std::stoull(fresh_id().substr(1), nullptr, 16), 0x77u);

    // A standard profile and an absent mask are left out of the text rather than written as
    // defaults or null.
    Recipe standard;
    standard.edits.push_back(Edit::new_("light", {}));
    preset_file::Preset plain{"P", "G", standard};
    std::string plain_text = preset_file::to_json(std::span(&plain, 1));
    EXPECT_EQ(plain_text.find("\"profile\""), std::string::npos);
    EXPECT_EQ(plain_text.find("\"mask\""), std::string::npos);
}

// A file that does not exist loads as an empty list, so the first save needs no preparation.
TEST(ExportPresets, FileRulesAndSaves) {
    vantorel::testing::TempDir dir;
    auto path = dir / "export-presets.json";
    EXPECT_TRUE(load_export_presets(path).empty());

    ExportPreset web{"Web", ExportOptions()};
    web.opts.max_edge = 2048;
    ExportPreset print{"Print", ExportOptions()};
    print.opts.format = ExportFormat::Tiff;
    ASSERT_TRUE(save_export_preset(path, web));
    ASSERT_TRUE(save_export_preset(path, print));
    // Saving under a name already in the list replaces that entry and moves it to the end: Web,
    // Print and then Web again gives Print, Web.
    web.opts.quality = 70;
    ASSERT_TRUE(save_export_preset(path, web));
    auto list = load_export_presets(path);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], print);
    EXPECT_EQ(list[1], web);
    ASSERT_TRUE(delete_export_preset(path, "Print"));
    EXPECT_EQ(load_export_presets(path), std::vector<ExportPreset>{web});

    EXPECT_EQ(export_presets_to_pretty_json({}), "[]");
    // An entry may be an object or an array of name and options, and options left out take their
    // defaults.
    auto defaults = read_export_presets_json(R"([{"name": "A", "opts": {}}, ["B", {"quality": 50}]])");
    ASSERT_TRUE(defaults) << defaults.error().text();
    EXPECT_EQ((*defaults)[0].opts, ExportOptions());
    EXPECT_EQ((*defaults)[1].opts.quality, 50);
    // Here one broken entry, a trailing comma or text after the list fails the whole read, where a
    // preset file would have dropped the broken entry.
    for (const char* bad : {R"([{"name": "A", "opts": {}}, {"name": "B"}])", R"([{"name": "A", "opts": {}},])",
                            R"([{"name": "A", "opts": {}}] x)", R"([{"name": 1, "opts": {}}])"})
        EXPECT_FALSE(read_export_presets_json(bad)) << bad;

    // A damaged file reads as empty and survives the next save under its damaged name.
    std::ofstream(path) << "[{\"name\": \"Lost\"";
    // The temporary stream above is destroyed at the end of its statement, so the broken text is
    // flushed and closed before this load opens the file.
    EXPECT_TRUE(load_export_presets(path).empty());
    ASSERT_TRUE(save_export_preset(path, print));
    EXPECT_EQ(load_export_presets(path), std::vector<ExportPreset>{print});
    // Exactly one copy must be left after the load, save and load above, holding the broken text
    // byte for byte.
    int damaged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("export-presets.json.damaged-")) {
            ++damaged;
            EXPECT_EQ(files::read_file(entry.path()), "[{\"name\": \"Lost\"");
        }
    EXPECT_EQ(damaged, 1);
}

}  // namespace
