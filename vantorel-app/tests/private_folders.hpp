#pragma once

// A start of the program whose home, cache and temporary folders are fresh, to see what it writes
// outside its own folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::app_test {

using vantorel::testing::tree;

// Fresh home, cache and temporary folders for a start of the program, and a catalog with the
// quadrants photo and the subject stand-in (a model the graph rewriter rewrites into the models
// cache) in the models folder.
struct PrivateFolders {
    vantorel::testing::TempDir dir;
    std::filesystem::path home = dir / "home", cache = dir / "cache", temp = dir / "tmp";
    std::filesystem::path catalog = dir / "cat" / "catalog.sqlite", models = dir / "models", photo = dir / "quadrants.jpg";

    // With `subject_edit`, the photo's edit is masked by the subject plane.
    void make(bool subject_edit) {
        for (const auto& folder : {home, cache, temp, models}) std::filesystem::create_directories(folder);
        write_quadrants(photo);
        vantorel::testing::copy_stand_in("subject_squared.onnx", models, "birefnet-lite.onnx");
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, std::vector<std::filesystem::path>{std::filesystem::canonical(photo)});
        ASSERT_TRUE(report && report->added.size() == 1);
        if (!subject_edit) return;
        Recipe recipe;
        recipe.edits.push_back(vantorel::testing::ai_masked_light_edit(AiTarget::Subject));
        ASSERT_TRUE(cat->save_recipe(report->added.front(), recipe));
    }

    // The program's arguments after its path, and the environment with the fresh folders.
    std::vector<std::string> args(std::vector<std::string> more) const {
        std::vector<std::string> out{"--catalog", catalog.string(), "--models", models.string()};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    }
    std::vector<std::string> env() const {
        return {"HOME=" + home.string(), "XDG_CACHE_HOME=" + cache.string(), "TMPDIR=" + temp.string(),
                "ORT_DISABLE_TELEMETRY"};
    }

    // The rewritten copy of the subject model in the models cache under the home folder: a sign that
    // the model ran.
    bool model_cached() const {
        const auto entries = tree(home / "Library/Caches/Vantorel Studio Native/models");
        return std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return e.starts_with("birefnet-lite-p"); });
    }

    // The three folders hold nothing but the program's models cache (and the compiled shaders the
    // system's OpenGL driver keeps in the cache folder, as for every program that draws with it).
    void expect_only_the_models_cache() const {
        const auto within = [](const std::string& entry, const std::string& folder) {
            return entry == folder || folder.starts_with(entry + "/") || entry.starts_with(folder + "/");
        };
        for (const std::string& entry : tree(home))
            EXPECT_TRUE(within(entry, "Library/Caches/Vantorel Studio Native/models")) << "home: " << entry;
        for (const std::string& entry : tree(cache)) EXPECT_TRUE(within(entry, "mesa_shader_cache")) << "cache: " << entry;
        EXPECT_EQ(tree(temp), std::vector<std::string>{});
    }
};

}  // namespace vantorel::app_test
