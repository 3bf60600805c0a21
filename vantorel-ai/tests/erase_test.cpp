/*
 * Runs the AI tools end to end on synthetic pictures and checks the PNG they write or the error
 * they return. Most tests share a runner whose temporary directory serves both as the model
 * directory and as the place of the result, so a tool that needs a model fails there until a test
 * copies one in. Colour samples of 32768 mean no change, and results are compared with that value
 * or with another run. The sharpening route is checked directly, without a picture.
 */
#include "vantorel/ai/erase.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <vector>

#include "photos.hpp"
#include "png16.hpp"
#include "runtime_required.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace erase = vantorel::ai::erase;
namespace json = vantorel::json;
namespace fs = std::filesystem;

namespace {

json::Object params(std::vector<json::Object::Member> members) { return json::Object::from_members(std::move(members)); }

// A faded grey picture (display values 0.4 .. 0.6) with a one-pixel white line.
Picture faded_with_line(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4, 255);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Integer division keeps the ramp within bytes 102 to 152: at w = 300, x = 299 gives
            // 102 + 15249 / 300 = 152.
            const auto v = static_cast<std::uint8_t>(x == w / 2 ? 255 : 102 + (x * 51) / w);
            for (int c = 0; c < 3; ++c) bytes[(std::size_t{y} * w + x) * 4 + c] = v;
        }
    return *Picture::from_srgb8(w, h, bytes);
}

// One run with its own directory. dir must stay declared before path, because members are
// initialised in declaration order and path is built from dir.
struct ToolRun {
    TempDir dir;
    fs::path path = dir / "result.png";
    std::expected<void, AiError> go(std::string_view tool, const json::Object& p, const Picture& picture,
                                    const AiContext& context, bool full = false) {
        return erase::run_ai_tool(context, tool, p, picture, path, full);
    }
    // Takes the run's own directory for models and marks the runtime as ready, so what can still
    // fail is the tool or a model file.
    std::expected<void, AiError> go(std::string_view tool, const json::Object& p, const Picture& picture) {
        return go(tool, p, picture, AiContext{dir.path(), true, {}});
    }
    std::vector<std::uint16_t> samples() const { return read_png16(path).value().samples; }
};

// Skips each fourth sample, the alpha. An empty list gives true, so the caller has to know that
// samples were read.
bool all_colour_samples(const std::vector<std::uint16_t>& s, std::uint16_t v) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i % 4 != 3 && s[i] != v) return false;
    return true;
}

}  // namespace

// The longer side comes down to 2048, and 2000 x 2048 / 3000 = 1365.3 is stored as 1365. Strength
// 0, fade false and no colorize leave nothing to repair.
TEST(RunAiTool, RestoreWithEveryPassOffWritesAnEvenGainImageAtTheWorkingSize) {
    ToolRun run;
    const Picture p = faded_with_line(3000, 2000);
    ASSERT_TRUE(run.go("restore", params({{"scratches", 0}, {"fade", false}}), p));
    const auto png = read_png16(run.path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 2048u);
    EXPECT_EQ(png->height, 1365u);
    EXPECT_EQ(png->bit_depth, 16);
    EXPECT_EQ(png->color_type, PNG_COLOR_TYPE_RGB_ALPHA);
    // Checked before the sample checks below, because an empty list would satisfy both.
    ASSERT_EQ(png->samples.size(), std::size_t{2048} * 1365 * 4);
    EXPECT_TRUE(all_colour_samples(png->samples, 32768));
    for (std::size_t i = 3; i < png->samples.size(); i += 4) ASSERT_EQ(png->samples[i], 65535);
}

TEST(RunAiTool, RestoreReadsItsParametersByType) {
    const Picture p = faded_with_line(300, 200);
    // A new ToolRun per call keeps one result from being read as another's. The lambda returns
    // samples, so it uses EXPECT: ASSERT returns without a value and would not compile here.
    const auto run = [&](json::Object given) {
        ToolRun r;
        EXPECT_TRUE(r.go("restore", given, p));
        return r.samples();
    };
    const auto untouched = run(params({{"scratches", 0}, {"fade", false}}));
    EXPECT_TRUE(all_colour_samples(untouched, 32768));
    // Strength above 100 acts as 100, and it does repair the line.
    const auto full = run(params({{"scratches", 100}, {"fade", false}}));
    EXPECT_EQ(run(params({{"scratches", 150}, {"fade", false}})), full);
    EXPECT_NE(full, untouched);
    // Only the boolean false turns fade repair off; absent or a number repairs.
    const auto faded = run(params({{"scratches", 0}, {"fade", 0}}));
    EXPECT_NE(faded, untouched);
    EXPECT_EQ(run(params({{"scratches", 0}})), faded);
    // "scratches" of another type is the default 60.
    EXPECT_EQ(run(params({{"scratches", "lots"}})), run(params({{"scratches", 60}})));
    // Only the boolean true colourises: a number does not look for the model.
    ToolRun colour_number;
    // Success in a directory without models shows that the number 1 did not request the colour
    // model.
    EXPECT_TRUE(colour_number.go("restore", params({{"colorize", 1}}), p));
    ToolRun colour;
    auto missing = colour.go("restore", params({{"colorize", true}}), p);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing model file: ddcolor-tiny.onnx");
    EXPECT_FALSE(fs::exists(colour.path));
}

TEST(RunAiTool, ToolIdsAreMatchedExactly) {
    const Picture p = flat_photo(20, 20, 100, 100, 100);
    for (const char* tool : {"Restore", "aiDenoise", "erase ", "", "inpaint"}) {
        ToolRun run;
        auto out = run.go(tool, {}, p);
        ASSERT_FALSE(out) << tool;
        EXPECT_EQ(out.error(), AiError::user_message("This tool has no AI run.")) << tool;
        EXPECT_FALSE(fs::exists(run.path));
    }
    // The exact id gets past the lookup: without parameters it ends in the tool's own message, not
    // in the refusal above.
    ToolRun erase_run;
    auto nothing = erase_run.go("erase", {}, p);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error(), AiError::user_message("Paint over what to erase first."));
}

TEST(RunAiTool, SharpenWithoutShakeGivesTheSentence) {
    ToolRun run;
    auto out = run.go("aisharpen", {}, flat_photo(600, 400, 90, 120, 150));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(),
              "No camera shake was found, so the photo stays as it is. To sharpen it anyway, choose Blur: Soft "
              "focus and start with Amount 30.");
    EXPECT_FALSE(fs::exists(run.path));
}

// Enough length and confidence lead to Deconvolve even when the choice is "focus". Otherwise
// exactly "focus" leads to SoftFocus, and an absent, other or differently cased choice to NoShake.
// Length 2.0 with confidence 0.18 still passes; 2.5 with 0.17 and 1.0 with 0.9 do not.
TEST(SharpenRoute, ThresholdsAndTheBlurChoice) {
    using erase::SharpenRoute;
    struct Case {
        float length, confidence;
        const char* blur;
        SharpenRoute route;
    };
    const Case cases[] = {
        {2.5f, 0.2f, "focus", SharpenRoute::Deconvolve}, {2.5f, 0.17f, nullptr, SharpenRoute::NoShake},
        {2.0f, 0.18f, nullptr, SharpenRoute::Deconvolve}, {1.0f, 0.9f, nullptr, SharpenRoute::NoShake},
        {2.5f, 0.17f, "focus", SharpenRoute::SoftFocus},  {2.5f, 0.17f, "shake", SharpenRoute::NoShake},
        {2.5f, 0.17f, "Focus", SharpenRoute::NoShake},
    };
    for (const Case& c : cases) {
        json::Object p;
        if (c.blur) p.insert_or_assign("blur", std::string(c.blur));
        EXPECT_EQ(erase::sharpen_route({c.length, 0.0f, c.confidence}, p), c.route) << c.length << " " << c.confidence;
    }
}

// A flat picture shows no shake, so the focus choice is what sends this run to the model. The test
// model is copied under the name the tool looks for, and neutral samples mean that its output
// matched the input.
TEST(RunAiTool, SoftFocusRunsTheDeblurModel) {
    REQUIRE_RUNTIME();
    ToolRun run;
    copy_stand_in("tiles_lq.onnx", run.dir.path(), "deblur.onnx");
    ASSERT_TRUE(run.go("aisharpen", params({{"blur", "focus"}}), flat_photo(300, 200, 90, 120, 150)));
    const auto png = read_png16(run.path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 300u);
    for (std::size_t i = 0; i < png->samples.size(); ++i)
        if (i % 4 != 3) {
            ASSERT_NEAR(png->samples[i], 32768, 1) << i;
        }
}

TEST(RunAiTool, DenoiseAtFullSizeWithAnIdentityModel) {
    REQUIRE_RUNTIME();
    ToolRun run;
    copy_stand_in("tiles_image.onnx", run.dir.path(), "scunet_color_real_psnr.onnx");
    std::mt19937 random(5);
    Picture p = flat_photo(700, 500, 0, 0, 0);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // Varied pixels matter here: on a flat picture, pixels put back in the wrong place would still
    // give an even gain.
    for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = i % 4 == 3 ? 1.0f : value(random);
    ASSERT_TRUE(run.go("aidenoise", {}, p, AiContext{run.dir.path(), true, {}}, true));
    const auto png = read_png16(run.path);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 700u);
    EXPECT_EQ(png->height, 500u);
    for (std::size_t i = 0; i < png->samples.size(); ++i)
        if (i % 4 != 3) {
            ASSERT_NEAR(png->samples[i], 32768, 1) << i;
        }
}

TEST(RunAiTool, AResultFileThatCannotBeWrittenIsTheCodecsError) {
    ToolRun run;
    // The temporary stream closes at the end of this statement, so the file exists before its name
    // is used as a directory.
    std::ofstream(run.dir / "file") << "x";
    const fs::path inside_a_file = run.dir / "file" / "result.png";
    auto out = erase::run_ai_tool(AiContext{run.dir.path(), true, {}}, "restore",
                                  params({{"scratches", 0}, {"fade", false}}), flat_photo(20, 20, 100, 100, 100),
                                  inside_a_file, false);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), AiError::Kind::Runtime);
    EXPECT_TRUE(out.error().text().starts_with("io error: ")) << out.error().text();
    // The one entry is the plain file created above: the failed write left nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(run.dir.path()), fs::directory_iterator{}), 1);
}

TEST(RunAiTool, TheModelsErrorsComeBackUnchanged) {
    TempDir empty;
    const Picture p = flat_photo(40, 30, 100, 100, 100);
    auto missing = erase::run_ai_tool(AiContext{empty.path(), true, {}}, "aidenoise", {}, p, empty / "r.png", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AiError::missing_model("scunet_color_real_psnr.onnx"));
    // The model is absent here too, so getting the runtime's message shows that readiness is
    // reported ahead of a missing file.
    auto not_ready = erase::run_ai_tool(AiContext{empty.path(), false, "no runtime here"}, "aidenoise", {}, p,
                                        empty / "r.png", false);
    ASSERT_FALSE(not_ready);
    EXPECT_EQ(not_ready.error(), AiError::runtime("no runtime here"));
    EXPECT_FALSE(fs::exists(empty / "r.png"));
}
