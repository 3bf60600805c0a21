/*
 * Exercises presets and favourites from JSON text up to files on disk, and the making of a preset
 * from a recipe. The JSON cases check which texts the readers accept and that writer and reader
 * agree; the file cases save and load in a temporary folder and look at which names are left
 * there. Loading raises a counter, shared by the process, that later ids are drawn from, so the
 * order of calls matters in the id case. One case also changes the process's file size limit and
 * signal handling for a single save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <fmt/format.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

// The stream is a temporary, so the file is flushed and closed before put returns. The parent
// folder must exist, as a failed open goes unreported.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Drops the leading letter and reads the rest as hexadecimal: "n000011" gives 0x11, which is 17.
std::uint64_t id_value(const std::string& id) { return std::stoull(id.substr(1), nullptr, 16); }

// A recipe whose light edit has an exposure far beyond its range, stored as version 1.
Recipe unclamped_v1() {
    Recipe r;
    r.version = 1;
    r.edits.push_back(Edit::new_("light", {}));
    // Fixed, because the tests build this recipe anew for both sides of a comparison and the two
    // have to be equal.
    r.edits[0].id = "n000011";
    r.edits[0].params.insert_or_assign("exposure", 99.0);
    return r;
}

TEST(UserPresetsJson, ReadsOneArrayOfPresetsAndNothingElse) {
    const std::string recipe = recipe_to_json(unclamped_v1());
    const std::string one = R"({"id": "n000001", "name": "Warm", "category": "My presets", "recipe": )" + recipe + "}";
    struct Case {
        const char* name;
        std::string text;
        int presets;  // -1: an error
    };
    const Case cases[] = {
        {"empty array", "[]", 0},
        {"white space around it", " \n\t[ ]\r\n ", 0},
        {"one object", "[" + one + "]", 1},
        {"unknown members skipped", R"([{"stars": [1, {"deep": 2}], "id": "n000001", "name": "Warm", )"
                                    R"("category": "My presets", "more": null, "recipe": )" + recipe + "}]", 1},
        {"the four-value form", R"([["n000001", "Warm", "My presets", )" + recipe + "]]", 1},
        {"both forms", "[" + one + R"(, ["n000002", "Cool", "Mine", )" + recipe + "]]", 2},
        {"an object", one, -1},
        {"an array followed by text", "[" + one + "] []", -1},
        {"a trailing comma", "[" + one + ",]", -1},
        {"a missing key", R"([{"id": "n000001", "name": "Warm", "recipe": )" + recipe + "}]", -1},
        {"a key twice", R"([{"id": "a", "id": "b", "name": "Warm", "category": "C", "recipe": )" + recipe + "}]", -1},
        {"a name of the wrong type", R"([{"id": "n000001", "name": 7, "category": "C", "recipe": )" + recipe + "}]",
         -1},
        {"three values", R"([["n000001", "Warm", "My presets"]])", -1},
        {"a recipe of the wrong shape", R"([{"id": "n1", "name": "W", "category": "C", "recipe": []}])", -1},
        {"a recipe without edits", R"([{"id": "n1", "name": "W", "category": "C", "recipe": {"version": 2}}])", -1},
        {"an element that is a text", R"(["n000001"])", -1},
        {"empty text", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_user_presets_json(c.text);
        if (c.presets < 0) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read) << read.error().text();
        ASSERT_EQ(read->size(), static_cast<std::size_t>(c.presets));
        if (c.presets > 0) {
            // Only the first preset is compared here, so a row that expects any must put n000001,
            // "Warm" first.
            const UserPreset& p = read->front();
            EXPECT_EQ(p.id, "n000001");
            EXPECT_EQ(p.name, "Warm");
            EXPECT_EQ(p.category, "My presets");
            // Neither migrated nor clamped.
            EXPECT_EQ(p.recipe, unclamped_v1());
        }
    }
    // The loop looked at the first element alone; this shows that the four-value form fills id,
    // name, category and recipe in that order.
    auto both = read_user_presets_json("[" + one + R"(, ["n000002", "Cool", "Mine", )" + recipe + "]]");
    ASSERT_TRUE(both);
    EXPECT_EQ((*both)[1], (UserPreset{"n000002", "Cool", "Mine", unclamped_v1()}));
}

TEST(UserPresetsJson, WritesAndReadsBack) {
    Recipe r = unclamped_v1();
    r.edits.push_back(vantorel::testing::masked_light_edit());
    const std::vector<UserPreset> list{{"n000005", "Warm", "My presets", r}, {"n000006", "Ünïcode", "Imported", {}}};
    const std::string text = user_presets_to_pretty_json(list);
    auto back = read_user_presets_json(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, list);
}

TEST(PresetFavoritesJson, AnArrayOfTexts) {
    const std::vector<std::string> ids{"everyday-clean", "n000010"};
    EXPECT_EQ(preset_favorites_to_pretty_json(ids), "[\n  \"everyday-clean\",\n  \"n000010\"\n]");
    EXPECT_EQ(preset_favorites_to_pretty_json({}), "[]");
    EXPECT_EQ(read_preset_favorites_json("  [\"everyday-clean\", \"n000010\"]\n"), ids);
    EXPECT_EQ(read_preset_favorites_json("[]"), std::vector<std::string>{});
    for (const char* bad : {"[1]", "{}", "[\"a\"] x", "[\"a\",]", "\"a\"", ""}) EXPECT_FALSE(read_preset_favorites_json(bad)) << bad;
}

TEST(UserPresetsFile, SavesThroughATemporaryFileAndKeepsADamagedFileAside) {
    vantorel::testing::TempDir dir;
    const fs::path path = dir / "cat" / "deeper" / "presets.json";
    // Neither the file nor its folders exist yet, and that reads as an empty list.
    EXPECT_TRUE(load_user_presets(path).empty());

    // The folder is made first; an empty list is "[]".
    ASSERT_TRUE(save_user_presets(path, {}));
    EXPECT_EQ(files::read_file(path), "[]");
    const std::vector<UserPreset> list{{"n000005", "Warm", "My presets", unclamped_v1()}};
    ASSERT_TRUE(save_user_presets(path, list));
    EXPECT_EQ(load_user_presets(path), list);
    EXPECT_EQ(vantorel::testing::tree(path.parent_path()), std::vector<std::string>{"presets.json"});

    // A damaged file reads as none and is kept aside once, by the next save only.
    put(path, "[{\"id\": \"n000009\"");
    EXPECT_TRUE(load_user_presets(path).empty());
    ASSERT_TRUE(save_user_presets(path, list));
    // The second save finds a sound file, so it must not set another one aside; two names in all
    // remain.
    ASSERT_TRUE(save_user_presets(path, list));
    auto names = vantorel::testing::tree(path.parent_path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "presets.json");
    EXPECT_TRUE(names[1].starts_with("presets.json.damaged-")) << names[1];
    EXPECT_EQ(files::read_file(path.parent_path() / names[1]), "[{\"id\": \"n000009\"");
    EXPECT_EQ(load_user_presets(path), list);

    // The same for the favourites.
    const fs::path favorites = path.parent_path() / "preset_favorites.json";
    // Valid JSON, but the number spoils the whole list: "a" is not kept either.
    put(favorites, "[\"a\", 3]");
    EXPECT_TRUE(load_preset_favorites(favorites).empty());
    ASSERT_TRUE(save_preset_favorites(favorites, std::vector<std::string>{"film-linen"}));
    EXPECT_EQ(load_preset_favorites(favorites), std::vector<std::string>{"film-linen"});
    int kept = 0;
    for (const std::string& name : vantorel::testing::tree(path.parent_path()))
        if (name.starts_with("preset_favorites.json.damaged-")) ++kept;
    EXPECT_EQ(kept, 1);
}

TEST(UserPresetsFile, AFailedSaveLeavesTheOldFileWhole) {
    vantorel::testing::TempDir dir;
    const fs::path path = dir / "presets.json";
    const std::vector<UserPreset> old{{"n000005", "Warm", "My presets", unclamped_v1()}};
    ASSERT_TRUE(save_user_presets(path, old));
    const auto old_text = files::read_file(path);

    // The write stops part way (a file size limit): nothing is renamed and nothing left behind.
    std::vector<UserPreset> bigger = old;
    for (int i = 0; i < 50; ++i) bigger.push_back(old[0]);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error
    // instead.
    auto* before = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered: the hard one stays, so the process may raise it again
    // without privileges.
    small.rlim_cur = static_cast<rlim_t>(old_text->size() + 10);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // No ASSERT may stand between here and the restoring calls, as it would return with the limit
    // still in force for the rest of the process. The result is therefore checked afterwards.
    auto failed = save_user_presets(path, bigger);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, before);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("presets.json"), std::string::npos) << failed.error();
    EXPECT_EQ(files::read_file(path), old_text);
    EXPECT_EQ(vantorel::testing::tree(dir.path()), std::vector<std::string>{"presets.json"});

    // A folder that cannot be made: the cause is named.
    put(dir / "plain-file", "x");
    auto blocked = save_user_presets(dir / "plain-file" / "presets.json", old);
    ASSERT_FALSE(blocked);
    // rfind with position 0 is a prefix test; the wording of the cause after the colon is left
    // open.
    EXPECT_EQ(blocked.error().rfind("cannot create " + (dir / "plain-file").string() + ": ", 0), 0u)
        << blocked.error();
}

// The ids in the files rise step by step, preset 7f0000, edit 7f0010, mask node 7f0020, favourite
// 7f0030, so a new id above the highest shows that nested ids count as well. The presets are
// loaded and checked before the favourites, or the favourite's higher id would hide a missed mask
// node.
TEST(UserPresetsFile, StoredIdsRaiseTheIdCounter) {
    vantorel::testing::TempDir dir;
    Recipe r;
    r.edits.push_back(vantorel::testing::masked_light_edit());
    r.edits[0].id = "n7f0010";
    r.edits[0].mask->nodes[0].id = "n7f0020";
    put(dir / "presets.json", user_presets_to_pretty_json(std::vector<UserPreset>{{"n7f0000", "A", "C", r}}));
    put(dir / "preset_favorites.json", R"(["everyday-clean", "n7f0030"])");

    ASSERT_EQ(load_user_presets(dir / "presets.json").size(), 1u);
    const UserPreset after_presets = UserPreset::from_recipe("B", "C", {});
    EXPECT_GT(id_value(after_presets.id), 0x7f0020u);
    ASSERT_EQ(load_preset_favorites(dir / "preset_favorites.json").size(), 2u);
    EXPECT_GT(id_value(UserPreset::from_recipe("B", "C", {}).id), 0x7f0030u);

    // An id a preset of the list already has is drawn again.
    const std::uint64_t next = id_value(fresh_id()) + 1;
    const std::vector<UserPreset> taken{{fmt::format("n{:06x}", next), "A", "C", {}}};
    EXPECT_EQ(UserPreset::from_recipe("B", "C", {}, taken).id, fmt::format("n{:06x}", next + 1));
}

TEST(UserPresetFromRecipe, KeepsTheLookOfTheRecipeAlone) {
    Recipe photo;
    photo.version = 2;
    photo.profile = Profile::Portrait;
    photo.profileAsset = "camera.dcp";
    photo.profileName = "Camera Portrait";
    photo.edits.push_back(vantorel::testing::masked_light_edit());
    photo.edits.push_back(Edit::new_("color", {}));
    // Three states of "result" are covered: a path here, an empty text in the third edit and no
    // key in the first. The path is emptied with its key kept, the empty text stays, and no key is
    // added where there was none.
    photo.edits[1].params.insert_or_assign("result", "ai-results/n1.png");
    photo.edits.push_back(Edit::new_("light", {}));
    photo.edits[2].params.insert_or_assign("result", "");
    photo.layers.resize(2);
    photo.layers[0].id = "n000040";
    photo.layers[1].id = "n000041";
    photo.geometry.crop = {0.1f, 0.2f, 0.5f, 0.5f};
    photo.geometry.angle = 3;

    // The ends hold Unicode spaces (no-break, em, ideographic) beside ASCII ones; all of these go,
    // while the two spaces inside the name stay.
    const UserPreset p = UserPreset::from_recipe(" \u00a0\u2003Warm  evening\t\n\u3000", "My presets", photo);
    EXPECT_EQ(p.name, "Warm  evening");
    EXPECT_EQ(p.category, "My presets");
    EXPECT_EQ(p.id.front(), 'n');
    // The search starts at 1, past the "n"; npos means that no character other than a lower-case
    // hex digit follows.
    EXPECT_EQ(p.id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << p.id;
    EXPECT_EQ(p.recipe.version, 2u);
    EXPECT_EQ(p.recipe.profile, Profile::Portrait);
    EXPECT_EQ(p.recipe.profileAsset, "camera.dcp");
    EXPECT_EQ(p.recipe.profileName, "Camera Portrait");
    EXPECT_TRUE(p.recipe.layers.empty());
    EXPECT_EQ(p.recipe.geometry, Geometry());
    ASSERT_EQ(p.recipe.edits.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p.recipe.edits[i].id, photo.edits[i].id);
    EXPECT_EQ(*p.recipe.edits[1].params.find("result"), json::Value(""));
    EXPECT_EQ(*p.recipe.edits[2].params.find("result"), json::Value(""));
    EXPECT_FALSE(p.recipe.edits[0].params.contains("result"));
    EXPECT_EQ(p.recipe.edits[0].params, photo.edits[0].params);
    ASSERT_TRUE(p.recipe.edits[0].mask);
    ASSERT_EQ(p.recipe.edits[0].mask->nodes.size(), 1u);
    // Mask nodes get new ids whereas the edits keep theirs; the shape is unchanged.
    EXPECT_NE(p.recipe.edits[0].mask->nodes[0].id, photo.edits[0].mask->nodes[0].id);
    EXPECT_EQ(p.recipe.edits[0].mask->nodes[0].shape, photo.edits[0].mask->nodes[0].shape);

    // An older recipe's version is not carried over.
    photo.version = 1;
    // The version check above could not tell a copied 2 from one that was set; starting from 1
    // does.
    EXPECT_EQ(UserPreset::from_recipe("A", "B", photo).recipe.version, 2u);
}

}  // namespace
