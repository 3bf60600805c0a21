/*
 * Checks how develop_to_recipe turns Lightroom settings into a recipe of edits, geometry and
 * notes. Cases hold settings text, which expect_conversion parses, converts and compares with the
 * expected edits in order, the notes and the geometry. Expected parameters are written as
 * differences from a tool's defaults, so the tests also state what must stay untouched. Further
 * tests cover the empty map, the order of the tools, the uniqueness of edit ids, and push_edit,
 * which drops edits that would change nothing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/tools.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog::lightroom;

// A tool's defaults with the given JSON object's members over them.
json::Object params_with(std::string_view tool, std::string_view overrides) {
    json::Object params = tools::default_params(tool);
    auto parsed = json::parse(overrides);
    // A plain expectation, because the fatal form needs a function that returns void. Malformed
    // JSON in a case is reported here, and the bare defaults are returned.
    EXPECT_TRUE(parsed && parsed->as_object()) << overrides;
    if (parsed && parsed->as_object())
        for (const auto& [key, value] : *parsed->as_object()) params.insert_or_assign(key, value);
    return params;
}

// Whatever params leaves out must equal the tool's default.
struct ExpectedEdit {
    std::string_view tool;
    std::string_view params;  // JSON members over the tool's defaults
};

// The last three members have defaults, so a short case states that there are no notes, that the
// crop is read and that the geometry stays neutral.
struct Case {
    const char* name;
    std::string settings;  // Lua settings text
    std::vector<ExpectedEdit> edits;
    std::vector<std::string> notes = {};
    // True as for catalog settings; false is how presets are converted.
    bool with_crop = true;
    Geometry geometry = {};
};

// A fatal failure returns from this helper alone, so the caller's loop still runs its other cases.
void expect_conversion(const Case& c) {
    const DevelopConversion out = develop_to_recipe(parse_develop_settings(c.settings), c.with_crop);
    // The counts must agree before the loop below may index both lists.
    ASSERT_EQ(out.recipe.edits.size(), c.edits.size()) << c.name;
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
        const Edit& edit = out.recipe.edits[i];
        EXPECT_EQ(edit.tool, c.edits[i].tool) << c.name;
        EXPECT_TRUE(edit.enabled) << c.name;
        EXPECT_FALSE(edit.mask) << c.name;
        EXPECT_EQ(json::to_string(edit.params), json::to_string(params_with(c.edits[i].tool, c.edits[i].params)))
            << c.name << " edit " << i;
    }
    // Compared as a list, so the order of the notes is part of the contract.
    EXPECT_EQ(out.not_brought_over, c.notes) << c.name;
    // Checked for each case, so a tone or colour setting that moved the geometry would fail too.
    EXPECT_EQ(out.recipe.geometry, c.geometry) << c.name;
    EXPECT_EQ(out.recipe.version, 2u) << c.name;
    EXPECT_EQ(out.recipe.profile, Profile::Standard) << c.name;
    EXPECT_FALSE(out.recipe.profileAsset) << c.name;
    EXPECT_FALSE(out.recipe.profileName) << c.name;
    EXPECT_TRUE(out.recipe.layers.empty()) << c.name;
}

Geometry rotated(float angle) {
    Geometry g;
    g.angle = angle;
    return g;
}

// The crop is left, top, width and height, not four sides: sides 0.1, 0.2, 0.9 and 0.7 are
// expected as 0.1, 0.2, 0.8 and 0.5. A crop also sets the aspect to "free", which a plain rotation
// does not.
Geometry cropped(std::array<float, 4> crop, float angle) {
    Geometry g;
    g.crop = crop;
    g.angle = angle;
    g.aspect = "free";
    return g;
}

// Exposure2012 selects the 2012 keys, and the older ones beside it are ignored. Without it,
// Exposure or Brightness selects the older keys, and then even a Whites2012 of 30 is ignored.
// Contrast alone selects neither of these older readings, so it gives no edit.
TEST(LightroomConversion, ToneFromEitherProcess) {
    // Older values are shifted to the recipe's neutral points. Brightness adds (75 - 50) / 100 =
    // 0.25 to the exposure, contrast 50 becomes 50 - 25 = 25, recovery 20 becomes highlights -20,
    // and shadows 0 become blacks (5 - 0) * 1.5 = 7.5. Shadows 5 and contrast 25 are therefore
    // neutral. Results are clamped, exposure 9 to 5 and contrast -300 to -100.
    const Case cases[] = {
        {"2012 keys beside older ones", "s = { Exposure2012 = 0.5, Exposure = 1, Contrast = 60, Shadows = 0 }",
         {{"light", R"({"exposure":0.5})"}}},
        {"every 2012 key",
         "s = { Exposure2012 = -1.25, Contrast2012 = 10, Highlights2012 = -40, Shadows2012 = 30, Whites2012 = 5, "
         "Blacks2012 = -8 }",
         {{"light",
           R"({"exposure":-1.25,"contrast":10.0,"highlights":-40.0,"shadows":30.0,"whites":5.0,"blacks":-8.0})"}}},
        {"brightness alone is the older process", "s = { Brightness = 75, Contrast = 25 }",
         {{"light", R"({"exposure":0.25})"}}},
        {"older process keys",
         "s = { Exposure = 0.5, Brightness = 50, Contrast = 50, HighlightRecovery = 20, FillLight = 10, "
         "Whites2012 = 30 }",
         {{"light", R"({"exposure":0.5,"contrast":25.0,"highlights":-20.0,"shadows":10.0})"}}},
        {"older shadows 5 give blacks 0", "s = { Exposure = 1, Shadows = 5 }", {{"light", R"({"exposure":1.0})"}}},
        {"older shadows 0 give blacks 7.5", "s = { Exposure = 1, Shadows = 0 }",
         {{"light", R"({"exposure":1.0,"blacks":7.5})"}}},
        {"contrast alone uses the absent 2012 keys", "s = { Contrast = 30 }", {}},
        {"out of range values are clamped", "s = { Exposure2012 = 9, Contrast2012 = -300 }",
         {{"light", R"({"exposure":5.0,"contrast":-100.0})"}}},
        {"numbers written as text", "s = { Exposure2012 = ' 0.75 ' }", {{"light", R"({"exposure":0.75})"}}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// "As Shot" outranks everything and gives nothing, even beside incremental values. Next come the
// incremental values, taken over unchanged and without a note, even when the mode is "Auto". A
// temperature in kelvin follows, always with the note that it is approximate in these cases. Below
// 1500 K the temperature and its tint are ignored, and "Auto" leaves a note of its own.
TEST(LightroomConversion, WhiteBalance) {
    const std::vector<std::string> approximate{"white balance is approximate"};
    // Temperatures are compared as reciprocals around 5500 K: half of 1000000/5500 - 1000000/6500
    // is (181.818 - 153.846) / 2 = 13.986. For 3200 K the same sum gives -65.34, and for 2000 K
    // about -159, clamped to -100. At 5500 K the result is 0, so there is no edit but still the
    // note.
    const Case cases[] = {
        {"6500 K", "s = { Temperature = 6500 }", {{"balance", R"({"temp":13.986013986013987})"}}, approximate},
        {"3200 K", "s = { Temperature = 3200, Tint = 10 }", {{"balance", R"({"temp":-65.3409090909091,"tint":6.7})"}},
         approximate},
        {"2000 K is clamped", "s = { Temperature = 2000 }", {{"balance", R"({"temp":-100.0})"}}, approximate},
        {"5500 K is neutral but noted", "s = { Temperature = 5500 }", {}, approximate},
        {"colour temperature when temperature is absent", "s = { ColorTemperature = 6500, WhiteBalance = 'Custom' }",
         {{"balance", R"({"temp":13.986013986013987})"}}, approximate},
        {"temperature before colour temperature", "s = { Temperature = 5500, ColorTemperature = 6500 }", {},
         approximate},
        {"automatic below 1500 K", "s = { Temperature = 1000, WhiteBalance = 'Auto' }", {},
         {"automatic white balance"}},
        {"automatic without a temperature", "s = { WhiteBalance = 'Auto', Tint = 10 }", {}, {"automatic white balance"}},
        {"custom below 1500 K", "s = { Temperature = 1000, Tint = 20 }", {}},
        {"as shot", "s = { WhiteBalance = 'As Shot', Temperature = 6500, IncrementalTemperature = 10 }", {}},
        {"incremental values win", "s = { IncrementalTemperature = 10, Temperature = 6500 }",
         {{"balance", R"({"temp":10.0})"}}},
        {"incremental tint alone", "s = { IncrementalTint = -5, WhiteBalance = 'Auto' }",
         {{"balance", R"({"tint":-5.0})"}}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// Black and white and the colour mixer exclude each other. ConvertToGrayscale or the black and
// white treatment gives a bw edit and ignores the hue, saturation and luminance keys; otherwise
// the gray mixer keys are ignored. A bw edit appears even with no mixer key, because its enabled
// flag already differs from the default. In the hsl tool a colour's name is followed by H, S or L,
// as in aquaS.
TEST(LightroomConversion, ColourBlackAndWhiteAndMixer) {
    const Case cases[] = {
        {"vibrance and saturation", "s = { Vibrance = 20, Saturation = -10 }",
         {{"color", R"({"vibrance":20.0,"saturation":-10.0})"}}},
        {"black and white without mixer keys", "s = { ConvertToGrayscale = true }", {{"bw", R"({"enabled":true})"}}},
        {"black and white by treatment, mixer keys ignored",
         "s = { Treatment = 'Black & White', GrayMixerRed = 10, GrayMixerBlue = -20, HueAdjustmentRed = 30 }",
         {{"bw", R"({"enabled":true,"red":10.0,"blue":-20.0})"}}},
        {"every gray mixer colour",
         "s = { ConvertToGrayscale = true, GrayMixerRed = 1, GrayMixerOrange = 2, GrayMixerYellow = 3, "
         "GrayMixerGreen = 4, GrayMixerAqua = 5, GrayMixerBlue = 6, GrayMixerPurple = 7, GrayMixerMagenta = 8 }",
         {{"bw",
           R"({"enabled":true,"red":1.0,"orange":2.0,"yellow":3.0,"green":4.0,"aqua":5.0,"blue":6.0,"purple":7.0,"magenta":8.0})"}}},
        {"colour treatment uses the mixer",
         "s = { Treatment = 'Color', ConvertToGrayscale = false, GrayMixerRed = 10, HueAdjustmentRed = 5, "
         "SaturationAdjustmentAqua = -30, LuminanceAdjustmentMagenta = 12, HueAdjustmentOrange = 0 }",
         {{"hsl", R"({"redH":5.0,"aquaS":-30.0,"magentaL":12.0})"}}},
        {"a neutral mixer is dropped", "s = { HueAdjustmentRed = 0, SaturationAdjustmentBlue = 0 }", {}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// A curve needs an even count of at least four numbers, is sorted by x, scaled by 1/255 and
// clamped to 0..1. Points with nearly the same x merge into the first after sorting: 127.5 and
// 127.5102 keep the y of 127.5, 100/255 = 0.39216. With equal x the earlier point in the text
// stays. Fewer than two remaining points, or a curve as close to the diagonal as 128 to 128.4,
// gives no edit.
TEST(LightroomConversion, ToneCurves) {
    // The fallback to the older curve is decided per channel. Green uses ToneCurveGreen because
    // its 2012 curve is the identity, while blue keeps its 2012 curve and ignores ToneCurveBlue. A
    // 2012 value that is no list, such as 'Linear', also gives way to the older curve.
    const Case cases[] = {
        {"identity", "s = { ToneCurvePV2012 = { 0, 0, 255, 255 } }", {}},
        {"near identity", "s = { ToneCurvePV2012 = { 0, 0, 128, 128.4, 255, 255 } }", {}},
        {"three points", "s = { ToneCurvePV2012 = { 0, 0, 128, 140, 255, 255 } }",
         {{"curves", R"({"rgb":[[0.0,0.0],[0.5019607843137255,0.5490196078431373],[1.0,1.0]]})"}}},
        {"odd lengths and too few numbers",
         "s = { ToneCurvePV2012 = { 0, 0, 255 }, ToneCurvePV2012Red = { 0, 0, 128, 140, 255 }, "
         "ToneCurvePV2012Green = { 0, 10 } }",
         {}},
        {"points out of order", "s = { ToneCurvePV2012 = { 255, 255, 0, 0, 64, 80 } }",
         {{"curves", R"({"rgb":[[0.0,0.0],[0.25098039215686274,0.3137254901960784],[1.0,1.0]]})"}}},
        {"near-equal x keeps the first in order",
         "s = { ToneCurvePV2012 = { 127.5102, 200, 255, 255, 127.5, 100, 0, 0 } }",
         {{"curves", R"({"rgb":[[0.0,0.0],[0.5,0.39215686274509803],[1.0,1.0]]})"}}},
        {"equal x keeps the earlier point", "s = { ToneCurvePV2012 = { 0, 0, 128, 10, 128, 250, 255, 255 } }",
         {{"curves", R"({"rgb":[[0.0,0.0],[0.5019607843137255,0.0392156862745098],[1.0,1.0]]})"}}},
        {"coordinates are clamped", "s = { ToneCurvePV2012 = { -10, 30, 300, 200 } }",
         {{"curves", R"({"rgb":[[0.0,0.11764705882352941],[1.0,0.7843137254901961]]})"}}},
        {"a single point after merging", "s = { ToneCurvePV2012 = { 0, 0, 0.01, 255 } }", {}},
        {"older curves per channel",
         "s = { ToneCurvePV2012 = { 0, 0, 128, 140, 255, 255 }, ToneCurveRed = { 0, 0, 64, 80, 255, 255 }, "
         "ToneCurvePV2012Green = { 0, 0, 255, 255 }, ToneCurveGreen = { 0, 0, 64, 80, 255, 255 }, "
         "ToneCurvePV2012Blue = { 0, 0, 64, 80, 255, 255 }, ToneCurveBlue = { 0, 0, 128, 140, 255, 255 } }",
         {{"curves",
           R"({"rgb":[[0.0,0.0],[0.5019607843137255,0.5490196078431373],[1.0,1.0]],)"
           R"("r":[[0.0,0.0],[0.25098039215686274,0.3137254901960784],[1.0,1.0]],)"
           R"("g":[[0.0,0.0],[0.25098039215686274,0.3137254901960784],[1.0,1.0]],)"
           R"("b":[[0.0,0.0],[0.25098039215686274,0.3137254901960784],[1.0,1.0]]})"}}},
        {"a curve that is not a list", "s = { ToneCurvePV2012 = 'Linear', ToneCurve = { 0, 0, 64, 80, 255, 255 } }",
         {{"curves", R"({"rgb":[[0.0,0.0],[0.25098039215686274,0.3137254901960784],[1.0,1.0]]})"}}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// Some settings matter only together with an amount. Hues and blending without any saturation give
// no grade edit, and detail without noise reduction gives no denoise edit. Once one noise amount
// counts, the other is written too, as 0 if absent. Colour noise reduction 25 alone is taken as
// Lightroom's default and dropped.
TEST(LightroomConversion, GradingAndDetail) {
    // The sharpening amount is two thirds of Lightroom's, rounded: 40 gives 26.67 and so 27, 25
    // gives 17, and 0.75 gives 0.5, rounded up to 1. Amount 40 is dropped while radius, detail and
    // masking are absent or at 1, 25 and 0. Changing one of them, for example masking to 10,
    // brings the edit back.
    const Case cases[] = {
        {"split toning",
         "s = { SplitToningShadowHue = 200, SplitToningShadowSaturation = 30, SplitToningHighlightHue = 40, "
         "SplitToningHighlightSaturation = 0, SplitToningBalance = 20 }",
         {{"grade", R"({"shadowHue":200.0,"shadowSat":30.0,"highHue":40.0,"highSat":0.0,"balance":20.0})"}}},
        {"colour grading wheels",
         "s = { ColorGradeMidtoneHue = 90, ColorGradeMidtoneSat = 15, ColorGradeMidtoneLum = -5, "
         "ColorGradeShadowLum = 3, ColorGradeHighlightLum = 4, ColorGradeGlobalHue = 10, ColorGradeGlobalSat = 0, "
         "ColorGradeGlobalLum = 6, ColorGradeBlending = 80 }",
         {{"grade",
           R"({"midHue":90.0,"midSat":15.0,"midLum":-5.0,"shadowLum":3.0,"highLum":4.0,"globalHue":10.0,)"
           R"("globalSat":0.0,"globalLum":6.0,"blend":80.0})"}}},
        {"hues without saturation", "s = { SplitToningShadowHue = 200, ColorGradeBlending = 80, ColorGradeGlobalSat = 0 }",
         {}},
        {"clarity 2012 before clarity", "s = { Clarity2012 = 20, Clarity = 50, Texture = 10 }",
         {{"structure", R"({"clarity":20.0,"texture":10.0})"}}},
        {"older clarity", "s = { Clarity = 50 }", {{"structure", R"({"clarity":50.0})"}}},
        {"default sharpening",
         "s = { Sharpness = 40, SharpenRadius = 1, SharpenDetail = 25, SharpenEdgeMasking = 0 }", {}},
        {"default sharpening amount alone", "s = { Sharpness = 40 }", {}},
        {"sharpening with edge masking",
         "s = { Sharpness = 40, SharpenRadius = 1, SharpenDetail = 25, SharpenEdgeMasking = 10 }",
         {{"sharpen", R"({"amount":27.0,"radius":1.0,"detail":25.0,"masking":10.0})"}}},
        {"sharpening with another radius", "s = { Sharpness = 40, SharpenRadius = 1.5 }",
         {{"sharpen", R"({"amount":27.0,"radius":1.5})"}}},
        {"sharpening amount rounded", "s = { Sharpness = 25 }", {{"sharpen", R"({"amount":17.0})"}}},
        {"sharpening amount half rounded up", "s = { Sharpness = 0.75 }", {{"sharpen", R"({"amount":1.0})"}}},
        {"no sharpening", "s = { Sharpness = 0, SharpenRadius = 2, SharpenDetail = 60 }", {}},
        {"default colour noise reduction", "s = { ColorNoiseReduction = 25 }", {}},
        {"no noise reduction", "s = { LuminanceSmoothing = 0, ColorNoiseReduction = 0, LuminanceNoiseReductionDetail = 80 }",
         {}},
        {"luminance noise reduction alone", "s = { LuminanceSmoothing = 20 }",
         {{"denoise", R"({"luma":20.0,"chroma":0.0})"}}},
        {"colour noise reduction alone", "s = { ColorNoiseReduction = 40 }",
         {{"denoise", R"({"luma":0.0,"chroma":40.0})"}}},
        {"noise reduction with detail",
         "s = { LuminanceSmoothing = 20, LuminanceNoiseReductionDetail = 70, ColorNoiseReduction = 25 }",
         {{"denoise", R"({"luma":20.0,"detail":70.0,"chroma":25.0})"}}},
        {"dehaze", "s = { Dehaze = 15 }", {{"dehaze", R"({"amount":15.0})"}}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// An amount of 0 drops a vignette or grain together with its other values. The crop needs all four
// sides and is skipped when HasCrop is present but not true; without HasCrop the sides are enough.
// The full frame counts as a crop only if CropAngle turns it. A width of 0.02 is widened to 0.05.
TEST(LightroomConversion, EffectsGeometryAndCrop) {
    // CropAngle and PerspectiveRotate add up: 3 + 2 = 5, while 40 + 10 is clamped to 45. For a
    // preset the crop keys are ignored, so the same 3 and 2 leave an angle of 2 and no crop.
    const Case cases[] = {
        {"vignette at 0", "s = { PostCropVignetteAmount = 0, PostCropVignetteMidpoint = 20, PostCropVignetteFeather = 10 }",
         {}},
        {"vignette",
         "s = { PostCropVignetteAmount = -30, PostCropVignetteMidpoint = 40, PostCropVignetteRoundness = 10, "
         "PostCropVignetteFeather = 60 }",
         {{"vignette", R"({"amount":-30.0,"size":40.0,"roundness":10.0,"feather":60.0})"}}},
        {"grain at 0", "s = { GrainAmount = 0, GrainSize = 40 }", {}},
        {"grain", "s = { GrainAmount = 25, GrainSize = 30, GrainFrequency = 60 }",
         {{"grain", R"({"amount":25.0,"size":30.0,"roughness":60.0})"}}},
        {"perspective",
         "s = { PerspectiveVertical = 10, PerspectiveHorizontal = -20, PerspectiveAspect = 5, PerspectiveRotate = 1.5 }",
         {}, {}, true,
         [] {
             Geometry g;
             g.vertical = 10;
             g.horizontal = -20;
             // PerspectiveAspect goes into scaleX; the aspect member keeps its default here.
             g.scaleX = 5;
             g.angle = 1.5f;
             return g;
         }()},
        {"perspective is clamped", "s = { PerspectiveRotate = 60, PerspectiveVertical = 500 }", {}, {}, true,
         [] {
             Geometry g;
             // PerspectiveRotate 60 is cut to 45 even with no crop involved.
             g.angle = 45;
             // PerspectiveVertical 500 is cut to 100.
             g.vertical = 100;
             return g;
         }()},
        {"the full frame is no crop", "s = { CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 0 }",
         {}},
        {"a rotated full frame",
         "s = { CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 3, PerspectiveRotate = 2 }", {},
         {}, true, cropped({0, 0, 1, 1}, 5)},
        {"a crop", "s = { CropLeft = 0.1, CropTop = 0.2, CropRight = 0.9, CropBottom = 0.7, HasCrop = true }", {}, {},
         true, cropped({0.1f, 0.2f, 0.8f, 0.5f}, 0)},
        {"a crop narrower than 0.05", "s = { CropLeft = 0, CropTop = 0, CropRight = 0.02, CropBottom = 1 }", {}, {},
         true, cropped({0, 0, 0.05f, 1}, 0)},
        {"crop angles add up and are clamped",
         "s = { CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 40, PerspectiveRotate = 10 }", {},
         {}, true, cropped({0, 0, 1, 1}, 45)},
        {"crop keys of a preset", "s = { CropLeft = 0, CropTop = 0, CropRight = 1, CropBottom = 1, CropAngle = 3, "
         "PerspectiveRotate = 2 }",
         {}, {}, false, rotated(2)},
        {"no crop when HasCrop is false",
         "s = { HasCrop = false, CropLeft = 0.1, CropTop = 0.2, CropRight = 0.9, CropBottom = 0.7 }", {}},
        {"no crop when HasCrop is no flag",
         "s = { HasCrop = 'no', CropLeft = 0.1, CropTop = 0.2, CropRight = 0.9, CropBottom = 0.7 }", {}},
        {"a crop needs all four sides", "s = { CropLeft = 0.1, CropTop = 0.2, CropRight = 0.9 }", {}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

// Several mask tables give a single note, and an empty table or blank text gives none. For Look
// and RetouchInfo it is presence that counts, so even false and 0 are noted. LensProfileEnable is
// read as a flag instead, so 0 stays silent. The notes keep a fixed order whatever the order of
// the keys in the text: the case that lists the lens profile first still expects it last.
TEST(LightroomConversion, ListsWhatIsNotBroughtOver) {
    const Case cases[] = {
        {"an empty mask table", "s = { PaintBasedCorrections = {} }", {}},
        {"mask tables with entries",
         "s = { PaintBasedCorrections = { { What = 'Correction' } }, GradientBasedCorrections = { { A = 1 } }, "
         "MaskGroupBasedCorrections = { 1 } }",
         {}, {"masks"}},
        {"circular gradients", "s = { CircularGradientBasedCorrections = { { A = 1 } } }", {}, {"masks"}},
        {"empty and blank texts", "s = { RetouchInfo = '', RetouchAreas = ' \t', Look = '' }", {}},
        {"spot removal", "s = { RetouchAreas = { { SpotType = 'heal' } } }", {}, {"spot removal"}},
        {"a look and a table of profile", "s = { Look = { Name = 'Adobe Color' }, RGBTable = 'ABCD' }", {},
         {"look profile"}},
        {"a flag or a number counts", "s = { Look = false, RetouchInfo = 0 }", {}, {"spot removal", "look profile"}},
        {"lens profile", "s = { LensProfileEnable = 1 }", {}, {"lens profile"}},
        {"lens profile off", "s = { LensProfileEnable = 0 }", {}},
        {"every note in order",
         "s = { LensProfileEnable = true, Look = 'x', RetouchInfo = 'y', PaintBasedCorrections = { { A = 1 } }, "
         "Temperature = 6000 }",
         {{"balance", R"({"temp":7.575757575757578})"}},
         {"white balance is approximate", "masks", "spot removal", "look profile", "lens profile"}},
        {"an empty map", "", {}},
        {"profiles are not set", "s = { CameraProfile = 'Adobe Standard', ProcessVersion = '11.0' }", {}},
    };
    for (const Case& c : cases) expect_conversion(c);
}

TEST(LightroomConversion, EmptySettingsGiveTheDefaultRecipe) {
    const DevelopConversion out = develop_to_recipe(DevelopSettings{}, true);
    // Equality with a fresh Recipe means the conversion itself adds nothing, not even a marker
    // that it ran.
    EXPECT_EQ(out.recipe, Recipe{});
    EXPECT_FALSE(out.recipe.is_edited());
    EXPECT_TRUE(out.not_brought_over.empty());
}

// Twelve settings that give one edit each. Black and white is left out because it would replace
// the hsl edit that HueAdjustmentRed produces.
const char* const kEveryTool =
    "s = { Exposure2012 = 0.5, Temperature = 6500, Vibrance = 10, HueAdjustmentRed = 5, "
    "ToneCurvePV2012 = { 0, 0, 128, 140, 255, 255 }, SplitToningShadowSaturation = 20, Clarity2012 = 10, "
    "Sharpness = 30, LuminanceSmoothing = 10, Dehaze = 5, PostCropVignetteAmount = -10, GrainAmount = 10 }";

TEST(LightroomConversion, EditsComeInToolOrder) {
    const DevelopConversion out = develop_to_recipe(parse_develop_settings(kEveryTool), true);
    std::vector<std::string> tools;
    for (const Edit& e : out.recipe.edits) tools.push_back(e.tool);
    // This is the order of the finished list, not that of the keys in the text, and a reader of
    // the edits may rely on it.
    const std::vector<std::string> expected{"light",     "balance", "color",   "hsl",    "curves",   "grade",
                                            "structure", "sharpen", "denoise", "dehaze", "vignette", "grain"};
    EXPECT_EQ(tools, expected);
    EXPECT_TRUE(out.recipe.is_edited());
}

// Ids must differ across separate conversions of the same settings, not just inside one recipe, so
// they cannot be derived from the settings or the position alone.
TEST(LightroomConversion, EditIdsNeverRepeat) {
    const DevelopSettings settings = parse_develop_settings(kEveryTool);
    std::set<std::string> ids;
    std::size_t count = 0;
    for (int round = 0; round < 3; ++round) {
        // The loop may use this temporary because naming a data member of it keeps the whole
        // result alive. A function call at the end of the chain would not give that guarantee in
        // older C++ standards.
        for (const Edit& e : develop_to_recipe(settings, true).recipe.edits) {
            EXPECT_TRUE(e.id.starts_with("n")) << e.id;
            // The search starts at 1 to pass over the leading n; the rest must be lowercase
            // hexadecimal digits.
            EXPECT_EQ(e.id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << e.id;
            ids.insert(e.id);
            ++count;
        }
    }
    // Twelve edits in three rounds. Without this count, a conversion that returned no edits would
    // pass the comparison below with 0 equal to 0.
    EXPECT_EQ(count, 36u);
    EXPECT_EQ(ids.size(), count);
}

// push_edit lays the given values over the tool's defaults and appends an edit only if something
// differs. Missing values are skipped, so they cannot overwrite a default.
TEST(LightroomConversion, PushEditDropsMissingAndNeutralValues) {
    std::vector<Edit> edits;
    push_edit(edits, "color", {{"vibrance", std::nullopt}, {"saturation", std::nullopt}});
    EXPECT_TRUE(edits.empty());
    // Vibrance 0 is given but equals the default, so the list stays empty just as it does for
    // missing values.
    push_edit(edits, "color", {{"vibrance", json::Value(0.0)}});
    EXPECT_TRUE(edits.empty());
    // A name given twice keeps its later value, so vibrance ends at 20, and the missing saturation
    // stays at its default.
    push_edit(edits, "color", {{"vibrance", json::Value(10.0)}, {"saturation", std::nullopt}, {"vibrance", json::Value(20.0)}});
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(json::to_string(edits[0].params), json::to_string(params_with("color", R"({"vibrance":20.0})")));
    // A value that could not be computed is null and falls back to the default.
    push_edit(edits, "light", {{"exposure", json::Value(std::numeric_limits<double>::infinity())}, {"contrast", json::Value(5.0)}});
    // The list now holds two edits, since push_edit appends and leaves the color edit in place.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(json::to_string(edits[1].params), json::to_string(params_with("light", R"({"contrast":5.0})")));
}

}  // namespace
