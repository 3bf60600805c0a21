// The brush on the canvas: strokes into masks and tool lists, its ring and panel; the erase marks'
// overlay; the white-balance eyedropper.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mask_parts.hpp"
#include "rendered_photo.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/stroke_overlay.hpp"
#include "vantorel/ui/views/masks/stroke_paint.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace tools = ui::views::canvas_tools;
namespace paint = ui::views::stroke_paint;
namespace overlay = ui::views::stroke_overlay;
namespace views = ui::views;
using testing::Pixel;
using tools::PhotoRect;
using K = MaskTarget::Kind;
using Point = std::array<float, 2>;

constexpr std::uint32_t kW = 1440, kH = 900;
const views::Rect kCanvas = kEditCanvas;

// Text that does not parse, or is not an object, gives an empty object. Text that does not parse
// also fails the test, but the test runs on, so later checks may fail as a consequence.
json::Object parse_object(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v && v->as_object() ? *v->as_object() : json::Object{};
}

// The tests compare whole objects as text, which also pins the order of the keys and the way
// numbers are written, such as 1.0 for a flow of 1.
std::string text_of(const json::Object& o) { return json::to_string(json::Value(o)); }

// A stroke of one point with erase left unset, which is why no erase key shows up in the texts
// expected below.
Stroke point_stroke(float x, float y) {
    Stroke s;
    s.points = {{x, y}};
    s.size = 0.1f;
    s.softness = 0.5f;
    s.flow = 1;
    return s;
}

// ---- The stroke lists ----

TEST(PushStrokePoint, RepairsTheListThenBeginsOrContinuesAStroke) {
    // With started set, the point begins a new stroke. Without it the point joins the last stroke,
    // provided that one is an object with a points array; otherwise a new stroke is begun as well.
    struct Case {
        std::string what, params;
        bool started;
        std::string want;
    };
    // The stroke as it is written when a new one is begun. Its size is the float 0.1 widened to a
    // double, hence the long digits; 0.5 and 0.25 are exact in both types and stay short.
    const std::string s1 = R"({"flow":1.0,"points":[[0.25,0.5]],"size":0.10000000149011612,"softness":0.5})";
    // Entries that cannot be continued, such as 7 or a stroke without points, stay in the list and
    // the new stroke goes behind them; only a strokes value that is no array is replaced. A
    // continued stroke takes nothing but the point: its size stays 0.2 although the brush now has
    // 0.1.
    const std::vector<Case> cases = {
        {"missing key", R"({"other":1})", false, R"({"other":1,"strokes":[)" + s1 + "]}"},
        {"not an array", R"({"strokes":"x"})", false, R"({"strokes":[)" + s1 + "]}"},
        {"drag started", R"({"strokes":[{"points":[[0.1,0.1]]}]})", true,
         R"({"strokes":[{"points":[[0.1,0.1]]},)" + s1 + "]}"},
        {"continued", R"({"strokes":[{"points":[[0.1,0.1]],"size":0.2}]})", false,
         R"({"strokes":[{"points":[[0.1,0.1],[0.25,0.5]],"size":0.2}]})"},
        {"last without points", R"({"strokes":[{"size":0.2}]})", false, R"({"strokes":[{"size":0.2},)" + s1 + "]}"},
        {"last points not an array", R"({"strokes":[{"points":3}]})", false,
         R"({"strokes":[{"points":3},)" + s1 + "]}"},
        {"last not an object", R"({"strokes":[7]})", false, R"({"strokes":[7,)" + s1 + "]}"},
    };
    for (const Case& c : cases) {
        json::Object params = parse_object(c.params);
        paint::push_stroke_point(params, "strokes", c.started, point_stroke(0.25f, 0.5f));
        EXPECT_EQ(text_of(params), c.want) << c.what;
    }
    // A coordinate that is not a number is written as null.
    json::Object params = parse_object(R"({"strokes":[{"points":[]}]})");
    // The stroke here has an empty points array, which is enough for it to be continued. JSON has
    // no NaN, so null takes the place of the x coordinate and y keeps its position.
    paint::push_stroke_point(params, "strokes", false, point_stroke(std::nanf(""), 0.5f));
    EXPECT_EQ(text_of(params), R"({"strokes":[{"points":[[null,0.5]]}]})");
}

TEST(ClearEraseResults, OnlyTheEraseToolsNonEmptyTexts) {
    struct Case {
        std::string what, tool, params, want;
    };
    // A key goes only if the tool is erase and the value is a text that is not empty. Empty texts
    // and numbers are left as they are, so the params do not change where there is no result to
    // drop.
    const std::vector<Case> cases = {
        {"both texts", "erase", R"({"maskAsset":"m.png","result":"r.png","strokes":[]})", R"({"strokes":[]})"},
        {"empty text stays", "erase", R"({"maskAsset":"","result":""})", R"({"maskAsset":"","result":""})"},
        {"number stays", "erase", R"({"maskAsset":3,"result":1})", R"({"maskAsset":3,"result":1})"},
        {"other tool", "dodgeburn", R"({"result":"r.png"})", R"({"result":"r.png"})"},
        {"other keys", "erase", R"({"best":"b","result":"r"})", R"({"best":"b"})"},
    };
    for (const Case& c : cases) {
        json::Object params = parse_object(c.params);
        paint::clear_erase_results(c.tool, params);
        EXPECT_EQ(text_of(params), c.want) << c.what;
    }
}

TEST(StrokeLabel, EachTargetsLabel) {
    using ui::BrushTarget;
    // No target stands for the brush that paints into a mask; a target names a tool and the param
    // that holds its stroke list.
    EXPECT_EQ(paint::stroke_label(std::nullopt), "Brush Mask");
    EXPECT_EQ(paint::stroke_label(BrushTarget{"erase", "strokes"}), "Erase: marked");
    EXPECT_EQ(paint::stroke_label(BrushTarget{"dodgeburn", "dark"}), "Dodge and burn: darken");
    EXPECT_EQ(paint::stroke_label(BrushTarget{"dodgeburn", "light"}), "Dodge and burn: lighten");
    EXPECT_EQ(paint::stroke_label(BrushTarget{"background", "refine"}), "Background: marked");
}

// ---- The brush in the edit view ----

using Colour = std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>;

// The colour function is asked row by row from the top left, with x running fastest, and the alpha
// is 255 throughout. PNG keeps the colours exactly, which the pixel checks need. The function
// returns void because ASSERT_TRUE returns from it on failure; the caller carries on in that case.
void write_picture(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, const Colour& colour) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = colour(x, y);
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    ExportOptions png;
    png.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, png));
}

// A photo of 240 x 160 open in the edit view, rendered by the frames: uniform grey unless told.
Colour grey_photo() {
    // An even colour lets a test read the bare photo at one spot and use it as the backdrop for
    // something drawn at another.
    return [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{128, 128, 128}; };
}
struct BrushApp : RenderedPhoto {
    // The writer holds the colour parameter by reference, so it can be used only while this
    // constructor runs.
    explicit BrushApp(testing::UiHarness& h, Colour colour = grey_photo())
        : RenderedPhoto(h, "photo.png", [&](const std::filesystem::path& path) { write_picture(path, 240, 160, colour); }) {}
    // Replaces the recipe as a history step of its own. The commit comes before the tests count
    // their rows, so that the rows found later come from the strokes alone. The preview is marked
    // dirty before settle, so that the frames run there have the new recipe to render.
    void set_recipe(Recipe r) {
        app->recipe = std::move(r);
        app->commit_history("start");
        app->preview_dirty = true;
        settle();
    }
    // The recipe's first edit's mask edited with `part` selected, the brush on.
    void paint_mask_of(Recipe r, std::string part) {
        // The recipe needs at least one edit, since the mask target is the id of edits[0]. It is
        // read after set_recipe has put the new recipe in place. The brush goes on last, followed
        // by another settle, so the next drag already paints.
        set_recipe(std::move(r));
        app->mask_target = MaskTarget{MaskTarget::Kind::Edit, app->recipe.edits[0].id};
        app->mask_part = std::move(part);
        app->brush_active = true;
        settle();
    }
    // Takes the labels from the front of history_rows, where new steps are expected. With rows = 5
    // before and 7 now, i runs over 0 and 1. Adding rows to i, rather than taking it from the
    // size, avoids an unsigned wrap when the list has become shorter; the result is then empty.
    std::vector<std::string> labels_since(std::size_t rows) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + rows < app->history_rows.size(); ++i) out.push_back(app->history_rows[i].label);
        return out;
    }
    // Counts the history table in the catalog, which is separate from the app's own history_rows,
    // so a test can check both.
    std::int64_t catalog_rows() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
    // Reads the open photo's recipe back from the catalog, not from the editor. A photo must be
    // open. A failed load fails the test and gives an empty recipe, on which a later edits.at(0)
    // would throw.
    Recipe stored() {
        auto r = app->catalog.load_recipe(*app->open_photo_id);
        EXPECT_TRUE(r);
        return r ? *r : Recipe{};
    }
    // The cast cuts off the fraction, so a place stands for the pixel it lies in. Coordinates must
    // not be negative.
    Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(p.x), std::uint32_t(p.y)); }
};

// The first edit must have a mask, and the node must be a brush: at() and std::get throw
// otherwise. The result refers into the app's recipe, so fetch it again after a drag or a new
// recipe rather than keeping it.
const std::vector<Stroke>& brush_strokes(const ui::App& app, std::size_t node) {
    return std::get<MaskShape::Brush>(app.recipe.edits.at(0).mask->nodes.at(node).shape.shape).strokes;
}

TEST(BrushMask, AClickPaintsNothingAndEachDragIsOneStrokeAndOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    b.paint_mask_of(masked_light({mask_part("b1", "Brush", MaskShape{MaskShape::Brush{}})}), "b1");
    // Counted after the setup, whose own steps must not be mistaken for strokes.
    const std::size_t rows = b.app->history_rows.size();
    const std::int64_t stored_rows = b.catalog_rows();

    harness.click(b.at({0.5f, 0.5f}));
    harness.frames(3);
    EXPECT_TRUE(brush_strokes(*b.app, 0).empty()) << "a click is no stroke";
    EXPECT_EQ(b.app->history_rows.size(), rows) << "and no step";

    // The first drag: nothing reaches the catalog until the button is up.
    bool saved_during_drag = false;
    // Runs during the drag's frames and looks into the catalog while the button is down. Checking
    // only after the drag could not tell a save at the end from one at each point.
    b.each_frame.push_back([&] {
        if (b.app->pointer_down && !std::get<MaskShape::Brush>(b.stored().edits.at(0).mask->nodes.at(0).shape.shape)
                                        .strokes.empty())
            saved_during_drag = true;
    });
    // The drag has 8 steps and must leave 8 points. The press itself adds none, in line with the
    // click above that leaves no stroke.
    harness.drag(b.at({0.2f, 0.3f}), b.at({0.6f, 0.3f}), 8);
    // Removed before the next drag: by then the catalog rightly holds the first stroke, and the
    // check would take it for an early save.
    b.each_frame.clear();
    harness.frames(2);
    EXPECT_FALSE(saved_during_drag);
    ASSERT_EQ(brush_strokes(*b.app, 0).size(), 1u);
    const Stroke& first = brush_strokes(*b.app, 0)[0];
    EXPECT_EQ(first.points.size(), 8u) << "one point per frame of the drag";
    EXPECT_NEAR(first.points.back()[0], 0.6f, 0.01f);
    EXPECT_NEAR(first.points.back()[1], 0.3f, 0.01f);
    // These three are the brush's starting values, stored unchanged on an upright, uncropped
    // photo. The panel test below expects a double-click to bring the same ones back.
    EXPECT_FLOAT_EQ(first.size, 0.10f);
    EXPECT_FLOAT_EQ(first.softness, 0.55f);
    EXPECT_FLOAT_EQ(first.flow, 0.85f);
    EXPECT_FALSE(first.erase.has_value()) << "Paint mode stores no erase";

    // The second drag in Erase mode makes a stroke of its own.
    b.app->edit.brush.erase = true;
    harness.drag(b.at({0.3f, 0.7f}), b.at({0.5f, 0.8f}), 5);
    harness.frames(2);
    ASSERT_EQ(brush_strokes(*b.app, 0).size(), 2u);
    EXPECT_EQ(brush_strokes(*b.app, 0)[1].erase, std::optional<bool>(true));
    EXPECT_EQ(b.labels_since(rows), (std::vector<std::string>{"Brush Mask", "Brush Mask"}));
    // One history row in the catalog for each of the two drags, however many points they have.
    EXPECT_EQ(b.catalog_rows(), stored_rows + 2);
    EXPECT_EQ(b.stored().edits.at(0).mask, b.app->recipe.edits.at(0).mask) << "the catalog holds both strokes";
}

TEST(BrushMask, AGradientSelectedPaintsIntoTheLastBrushPartOrANewOne) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    const MaskShape linear{MaskShape::Linear{{0.5f, 0.1f}, {0.5f, 0.9f}}};
    // The nodes are 0 b1, 1 g1, 2 b2 and 3 g2, with g1 selected. The stroke must land in node 2:
    // the choice goes by the last brush in the list, not by the first one.
    b.paint_mask_of(masked_light({mask_part("b1", "Brush", MaskShape{MaskShape::Brush{}}), mask_part("g1", "Linear", linear),
                               mask_part("b2", "Brush 2", MaskShape{MaskShape::Brush{}}), mask_part("g2", "Linear", linear)}), "g1");
    harness.drag(b.at({0.2f, 0.2f}), b.at({0.4f, 0.2f}), 4);
    harness.frames(2);
    EXPECT_TRUE(brush_strokes(*b.app, 0).empty());
    EXPECT_EQ(brush_strokes(*b.app, 2).size(), 1u) << "the last brush part";

    // Without a brush part, a "Brush" part is added at the end, unselected, and takes the stroke.
    b.paint_mask_of(masked_light({mask_part("g1", "Linear", linear)}), "g1");
    harness.drag(b.at({0.2f, 0.2f}), b.at({0.4f, 0.2f}), 4);
    harness.drag(b.at({0.2f, 0.6f}), b.at({0.4f, 0.6f}), 4);
    harness.frames(2);
    // Taken only after both drags, because the first one adds a node, which can move the vector's
    // contents and would leave an earlier reference dangling.
    const auto& nodes = b.app->recipe.edits.at(0).mask->nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].name, "Brush");
    EXPECT_EQ(nodes[1].op, MaskOp::Add);
    EXPECT_FALSE(nodes[1].invert);
    EXPECT_TRUE(nodes[1].enabled);
    EXPECT_FLOAT_EQ(nodes[1].opacity, 100);
    // The id is generated, so only its first letter is checked.
    EXPECT_EQ(nodes[1].id.front(), 'n');
    EXPECT_EQ(brush_strokes(*b.app, 1).size(), 2u) << "the second drag found it as the last brush part";
    EXPECT_EQ(b.app->mask_part, std::optional<std::string>("g1")) << "the new part is not selected";
}

TEST(BrushMask, PointsOffThePhotoAreSkippedAndADragStartedOffItBeginsItsOwnStroke) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    b.paint_mask_of(masked_light({mask_part("b1", "Brush", MaskShape{MaskShape::Brush{}})}), "b1");
    const PhotoRect r = b.rect();
    // Out above the photo and back in: one stroke, no point outside.
    const ImVec2 in1 = b.at({0.3f, 0.05f}), out = ImVec2(in1.x + 60, r.min.y - 30), in2 = b.at({0.5f, 0.1f});
    // The pointer is led by hand here instead of with drag, since the path has to leave the photo
    // and return while the button stays down.
    harness.move_to(in1);
    harness.press(in1);
    // Five moves: the first and the last lie on the photo, the three between are 10, 30 and 5
    // pixels above its top edge. That gives two points, and both belong to one stroke, because
    // leaving the photo does not end the drag.
    for (const ImVec2 q : {ImVec2(in1.x + 20, in1.y), ImVec2(in1.x + 40, r.min.y - 10), out, ImVec2(in2.x, r.min.y - 5), in2}) {
        harness.move_to(q);
    }
    harness.release(in2);
    harness.frames(2);
    ASSERT_EQ(brush_strokes(*b.app, 0).size(), 1u);
    const Stroke& s = brush_strokes(*b.app, 0)[0];
    EXPECT_EQ(s.points.size(), 2u) << "the two moves over the photo";
    for (const auto& p : s.points) EXPECT_GE(p[1], 0.0f);

    // A drag that starts on the canvas beside the photo gets a stroke of its own.
    if (r.min.y > kCanvas.min.y + 20) {
        // Starts above the photo if there are more than 20 pixels of canvas there, otherwise to
        // its left, so the test does not depend on which way the photo is fitted. The start lies
        // 15 pixels outside in both cases.
        harness.drag(ImVec2(b.at({0.7f, 0}).x, r.min.y - 15), b.at({0.7f, 0.4f}), 6);
    } else {
        harness.drag(ImVec2(r.min.x - 15, b.at({0, 0.6f}).y), b.at({0.4f, 0.6f}), 6);
    }
    harness.frames(2);
    ASSERT_EQ(brush_strokes(*b.app, 0).size(), 2u) << "not joined to the stroke before";
    // How many of the 6 steps fall on the photo depends on its fitted size, so only one point is
    // asked for.
    EXPECT_GE(brush_strokes(*b.app, 0)[1].points.size(), 1u);
}

// Starts from the given params alone, without the tool's defaults, so a test knows exactly which
// keys are there.
Edit erase_edit(bool enabled, std::string_view params) {
    Edit e = Edit::new_("erase", parse_object(params));
    e.enabled = enabled;
    return e;
}

// The params of the recipe's first edit of the tool; empty when there is none.
json::Object params_of(const ui::App& app, std::string_view tool) {
    // Only the first edit of the tool is looked at. What comes back is a copy, so it stays valid
    // when the recipe changes.
    const auto e = std::ranges::find(app.recipe.edits, tool, &Edit::tool);
    EXPECT_NE(e, app.recipe.edits.end()) << tool;
    return e == app.recipe.edits.end() ? json::Object{} : e->params;
}

json::Value strokes_of(const ui::App& app) {
    // The copy of the params is kept in a variable because v points into it; the value is copied
    // once more on return. A missing list fails the test and gives an empty array.
    const json::Object params = params_of(app, "erase");
    const json::Value* v = params.find("strokes");
    EXPECT_TRUE(v);
    return v ? *v : json::Value(json::Array{});
}

TEST(BrushTools, EachTargetsListItsEditAndItsLabel) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    struct Case {
        ui::BrushTarget target;
        std::string label;
    };
    const std::vector<Case> cases = {
        {{"erase", "strokes"}, "Erase: marked"},
        {{"dodgeburn", "dark"}, "Dodge and burn: darken"},
        {{"dodgeburn", "light"}, "Dodge and burn: lighten"},
        {{"background", "refine"}, "Background: marked"},
    };
    for (const Case& c : cases) {
        // A fresh recipe without the target's tool in each round, so the stroke has to create the
        // edit. The light edit is there to show that the new one goes behind what exists.
        Recipe r;
        r.edits.push_back(Edit::new_("light", vantorel::tools::default_params("light")));
        b.set_recipe(r);
        b.app->brush_active = true;
        b.app->edit.brush_target = c.target;
        const std::size_t rows = b.app->history_rows.size();
        harness.drag(b.at({0.2f, 0.5f}), b.at({0.6f, 0.5f}), 4);
        harness.frames(2);
        ASSERT_EQ(b.app->recipe.edits.size(), 2u) << c.label;
        const Edit& made = b.app->recipe.edits.back();
        EXPECT_EQ(made.tool, c.target.tool) << "appended at the end";
        EXPECT_TRUE(made.enabled);
        // The tool's defaults, then the list.
        json::Object want = vantorel::tools::default_params(c.target.tool);
        const json::Value* list = made.params.find(c.target.param);
        ASSERT_TRUE(list && list->as_array()) << c.label;
        ASSERT_EQ(list->as_array()->size(), 1u) << c.label;
        // Apart from the painted list, the new edit must hold the tool's defaults. A key that is
        // missing is compared as an empty Value, so it shows up as a difference instead of a null
        // pointer being read.
        for (const auto& [key, value] : want)
            if (key != c.target.param) {
                EXPECT_EQ(made.params.find(key) ? *made.params.find(key) : json::Value(), value) << key;
            }
        EXPECT_EQ(b.labels_since(rows), std::vector<std::string>{c.label});
    }
}

TEST(BrushTools, TheEraseEditIsSwitchedOnItsResultGoesAndTheJsonIsTheStrokes) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    Recipe r;
    // Switched off and with a result from an earlier run. A new stroke makes that result stale, so
    // painting must drop both file names, while the unrelated basis key has to survive.
    r.edits.push_back(erase_edit(false, R"({"maskAsset":"m.png","result":"r.png","strokes":[],"basis":"keep"})"));
    b.set_recipe(r);
    b.app->brush_active = true;
    b.app->edit.brush_target = ui::BrushTarget{"erase", "strokes"};
    harness.drag(b.at({0.25f, 0.5f}), b.at({0.75f, 0.5f}), 4);
    harness.frames(2);
    const Edit& e = b.app->recipe.edits.at(0);
    EXPECT_TRUE(e.enabled);
    EXPECT_FALSE(e.params.contains("result"));
    EXPECT_FALSE(e.params.contains("maskAsset"));
    EXPECT_EQ(*e.params.find("basis"), json::Value("keep")) << "other params stay";
    // Checked as text because the exact form matters here: floats are written as doubles, so 0.55f
    // appears as 0.550000011920929, and the key order starts with flow.
    const std::string text = json::to_string(*e.params.find("strokes"));
    EXPECT_EQ(text.find(R"("size":0.10000000149011612)") == std::string::npos, false) << text;
    EXPECT_NE(text.find(R"("softness":0.550000011920929)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("flow":0.8500000238418579)"), std::string::npos) << text;
    EXPECT_EQ(text.find("erase"), std::string::npos) << "Paint mode: no erase key";
    EXPECT_EQ(text.rfind(R"([{"flow":)", 0), 0u) << text;

    b.app->edit.brush.erase = true;
    harness.drag(b.at({0.25f, 0.7f}), b.at({0.75f, 0.7f}), 4);
    harness.frames(2);
    const std::string both = json::to_string(strokes_of(*b.app));
    EXPECT_NE(both.find(R"("erase":true)"), std::string::npos) << both;
    // The list is also read back through the recipe's own reader. The first stroke must have no
    // erase value at all, which is different from one that is false.
    auto strokes = Stroke::list_from_value(strokes_of(*b.app));
    ASSERT_TRUE(strokes);
    ASSERT_EQ(strokes->size(), 2u);
    EXPECT_FALSE((*strokes)[0].erase.has_value());
    EXPECT_EQ((*strokes)[1].erase, std::optional<bool>(true));
}

TEST(BrushTools, AnEraseStrokeOnATurnedCroppedPhotoIsStoredAtTheSourcePlaceWithItsThickness) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    Recipe r;
    // The 240 x 160 source turned once is 160 x 240, and the crop keeps the upper half of that, so
    // 160 x 120 is shown.
    r.geometry.quarter = 1;
    r.geometry.crop = {0, 0, 1, 0.5f};
    b.set_recipe(r);
    b.app->brush_active = true;
    b.app->edit.brush_target = ui::BrushTarget{"erase", "strokes"};
    // Along the displayed top edge (a pixel inside it).
    const float top = 1.0f / b.rect().size().y;
    harness.drag(b.at({0.1f, top}), b.at({0.9f, top}), 6);
    harness.frames(2);
    auto strokes = Stroke::list_from_value(strokes_of(*b.app));
    ASSERT_TRUE(strokes);
    ASSERT_EQ(strokes->size(), 1u);
    const Stroke& s = strokes->at(0);
    ASSERT_GE(s.points.size(), 2u);
    // Each stored point maps back onto the displayed top edge, and they run along one source edge.
    const std::uint32_t w = b.app->source_texture->width, h = b.app->source_texture->height;
    // to_output takes a source place to its place in the shown picture. Going back this way checks
    // the stored points without writing the turn out by hand.
    for (const auto& p : s.points) {
        const auto out = engine::geometry::to_output(b.app->recipe.geometry, w, h, {p[0], p[1]});
        EXPECT_NEAR(out[1], top, 0.01f) << p[0] << "," << p[1] << " -> " << out[0] << "," << out[1];
    }
    // A line along the top of the turned photo must have one source coordinate that stays the same
    // while the other runs. Exactly one of the two may hold: both would mean the points had
    // collapsed into one, neither that the line was slanted.
    const bool along_x = std::fabs(s.points.front()[1] - s.points.back()[1]) < 0.01f;
    const bool along_y = std::fabs(s.points.front()[0] - s.points.back()[0]) < 0.01f;
    EXPECT_TRUE(along_x != along_y) << "along one source edge";
    // The thickness in pixels is kept: 10 % of the shown long side (240 px turned and halved to 160 x 120) is
    // the stored size times the source's long side (240 px).
    const double shown_long = 160.0;  // the source's 160 px height becomes the output's width
    // In numbers: 0.10 x 160 is 16 pixels, and 16 / 240 gives a stored size of about 0.067.
    // Keeping the brush's 0.10 would make the mark 24 pixels thick.
    EXPECT_NEAR(double(s.size) * std::max(w, h), 0.10 * shown_long, 0.5);
}

// ---- The ring and the panel ----

TEST(BrushRing, RadiusFromTheSizeAndTheLongerSideNeverUnderFourPixels) {
    // The size is a diameter, so the radius is half of it: 0.10 x 800 / 2 = 40, whichever side is
    // the 800. A size of 0.002 would give 0.8 and is raised to 4.
    EXPECT_FLOAT_EQ(tools::brush_ring_radius(PhotoRect{{100, 100}, {900, 700}}, 0.10f), 40);
    EXPECT_FLOAT_EQ(tools::brush_ring_radius(PhotoRect{{100, 100}, {700, 900}}, 0.10f), 40);
    EXPECT_FLOAT_EQ(tools::brush_ring_radius(PhotoRect{{100, 100}, {900, 700}}, 0.002f), 4);
    // On this canvas the panel is centred across at x 692 and 48 above the lower edge, so it runs
    // from y 731 to 797. It is 640 wide where there is room; on the 400 wide canvas below, 376 is
    // left, the width less 24.
    const auto panel = tools::brush_panel_rect(ImVec2(248, 68), ImVec2(1136, 812));
    EXPECT_FLOAT_EQ(panel.max.y - panel.min.y, 66);
    EXPECT_FLOAT_EQ((panel.min.y + panel.max.y) / 2, 812 - 48);
    EXPECT_FLOAT_EQ(panel.max.x - panel.min.x, 640);
    EXPECT_FLOAT_EQ((panel.min.x + panel.max.x) / 2, (248 + 1136) / 2.0f);
    const auto narrow = tools::brush_panel_rect(ImVec2(0, 0), ImVec2(400, 300));
    EXPECT_FLOAT_EQ(narrow.max.x - narrow.min.x, 376);
}

// How many pixels on the circle of radius `r` about `c` are near the colour.
int on_circle(BrushApp& b, ImVec2 c, float r, const Pixel& colour, int tolerance) {
    // Looks at 72 places, one every 5 degrees. The added half moves the place to a pixel's middle,
    // as pixel() cuts the fraction off.
    int n = 0;
    for (int i = 0; i < 72; ++i) {
        const float a = float(i) * 2 * 3.14159265f / 72;
        if (b.pixel(ImVec2(c.x + r * std::cos(a) + 0.5f, c.y + r * std::sin(a) + 0.5f)).near(colour, tolerance)) ++n;
    }
    return n;
}

TEST(BrushRing, AccentInPaintRedInEraseAndTheInnerRingBySoftness) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    b.app->brush_active = true;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const ImVec2 c = b.at({0.5f, 0.4f});
    harness.move_to(c);
    harness.frames(2);
    const PhotoRect rect = b.rect();
    // The default size is 0.10, so the radius is 0.05 of the longer side.
    const float r = std::max(rect.max.x - rect.min.x, rect.max.y - rect.min.y) * 0.05f;
    // The inner ring shrinks as the softness grows: at the default 0.55 it lies at 0.725 of the
    // outer radius, and at 0 the two would coincide.
    const float inner = (1 - 0.5f * 0.55f) * r;
    keep_shot(harness, "brush_ring_paint");
    // Of 72 places around each circle most lie on the thin anti-aliased line.
    EXPECT_GT(on_circle(b, c, r, testing::pixel_of(p.accent), 40), 24) << "the accent ring at " << r;
    EXPECT_EQ(on_circle(b, c, r + 5, testing::pixel_of(p.accent), 40), 0);
    // Read midway between the two rings, where neither line is drawn. The inner ring is half
    // transparent, so its expected colour has to be worked out over this backdrop.
    const Pixel grey = b.pixel(ImVec2(c.x + (r + inner) / 2, c.y));
    EXPECT_GT(on_circle(b, c, inner, testing::over({110, 110, 110, 110}, grey), 25), 18) << "inner ring at " << inner;
    b.app->edit.brush.erase = true;
    harness.frames(2);
    keep_shot(harness, "brush_ring_erase");
    EXPECT_GT(on_circle(b, c, r, testing::pixel_of(p.red), 40), 24) << "red in Erase mode";
    // The ring changes colour and is not drawn twice: at the same radius the accent has to be
    // gone.
    EXPECT_EQ(on_circle(b, c, r, testing::pixel_of(p.accent), 40), 0);
    // Off the photo there is no ring.
    harness.move_to(ImVec2(kCanvas.min.x + 5, kCanvas.min.y + 5));
    harness.frames(2);
    // Looks at the ring's former place, so this shows that it was removed and not left standing
    // there.
    EXPECT_EQ(on_circle(b, c, r, testing::pixel_of(p.red), 40), 0);
}

TEST(BrushPanel, ItsFrameModesDoneAndSliders) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    b.app->brush_active = true;
    b.app->edit.brush_target = ui::BrushTarget{"erase", "strokes"};
    // The pointer is parked away from the photo, so that neither the ring nor a hovered button
    // gets into the pixels read below.
    harness.move_to(ImVec2(10, 10));
    harness.frames(3);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto box = tools::brush_panel_rect(kCanvas.min, kCanvas.max);
    keep_shot(harness, "brush_panel");
    // The border and the fill over the canvas (the panel lies below the fitted photo here or over it).
    EXPECT_TRUE(b.pixel(ImVec2(box.min.x + 100, box.min.y)).near(testing::pixel_of(p.border_strong), 2))
        << b.pixel(ImVec2(box.min.x + 100, box.min.y));
    // The fill is slightly transparent, so what lies under it counts. That is read 3 pixels above
    // the panel and compared 3 pixels below its upper edge, on the same x.
    const ImVec2 inside(box.min.x + 300, box.min.y + 3);
    const Pixel under = b.pixel(ImVec2(inside.x, box.min.y - 3));
    EXPECT_TRUE(b.pixel(inside).near(testing::over({22, 22, 22, 236}, under), 1)) << b.pixel(inside);

    // The first row from the left: "Paint", "Erase", "Overlay" 6 apart; "Done" at the right.
    ImGui::SetCurrentContext(harness.gui().context());
    // The places are worked out from the widgets' own sizes, with the panel's padding of 10 and 5,
    // so they follow a change of font or label. Measuring text needs the harness's ImGui context,
    // which is why it is made current first.
    const float left = box.min.x + 10, right = box.max.x - 10, top = box.min.y + 5;
    const float row = ui::widgets::icon_text_button_size(ui::icons::Icon::None, "Done").y;
    const float paint_w = ui::widgets::theme_button_size("Paint").x, erase_w = ui::widgets::theme_button_size("Erase").x;
    const float overlay_w = ui::widgets::theme_button_size("Overlay").x;
    const float done_w = ui::widgets::icon_text_button_size(ui::icons::Icon::None, "Done").x;
    const float mid = top + row / 2;
    const auto click = [&](ImVec2 at) {
        harness.click(at);
        harness.frames(2);
    };
    // The order matters: Paint is already on at the start, so Erase is clicked first. Otherwise
    // the click on Paint would change nothing and prove nothing.
    click(ImVec2(left + paint_w + 6 + erase_w / 2, mid));
    EXPECT_TRUE(b.app->edit.brush.erase) << "Erase";
    click(ImVec2(left + paint_w / 2, mid));
    EXPECT_FALSE(b.app->edit.brush.erase) << "Paint";
    const bool overlay = b.app->mask_overlay;
    // The 12 stands for the two gaps of 6 before this button.
    click(ImVec2(left + paint_w + erase_w + 12 + overlay_w / 2, mid));
    EXPECT_NE(b.app->mask_overlay, overlay) << "Overlay";

    // The sliders in three cells of the second row: a double-click resets, a change stores shown / 100.
    const float cell = std::max((right - left - 16) / 3, 180.0f), row2 = top + row + 6 + 12;
    // Moved off their defaults first, so that the double-clicks have something to reset. For a
    // panel 640 wide the row is 620, and three cells with two gaps of 8 come to about 201 each,
    // above the least width of 180.
    b.app->edit.brush.size = 0.3f;
    b.app->edit.brush.flow = 0.2f;
    b.app->edit.brush.softness = 0.9f;
    harness.frames(2);
    harness.double_click(ImVec2(left + cell / 2, row2));
    harness.frames(2);
    harness.double_click(ImVec2(left + cell + 8 + cell / 2, row2));
    harness.frames(2);
    harness.double_click(ImVec2(left + 2 * (cell + 8) + cell / 2, row2));
    harness.frames(2);
    EXPECT_FLOAT_EQ(b.app->edit.brush.size, 0.10f);
    EXPECT_FLOAT_EQ(b.app->edit.brush.softness, 0.55f);
    EXPECT_FLOAT_EQ(b.app->edit.brush.flow, 0.85f);
    // The Size slider's rail end is its maximum, 40 %.
    harness.drag(ImVec2(left + cell / 2, row2), ImVec2(left + cell - ui::theme::Metrics::slider_value_width + 3, row2), 4);
    harness.frames(2);
    // The slider shows per cent while the brush holds a fraction, so the 40 at the rail's end is
    // stored as 0.40.
    EXPECT_FLOAT_EQ(b.app->edit.brush.size, 0.40f);
    EXPECT_TRUE(b.app->brush_active) << "no stroke, no change of tool from the panel";

    // "Done" ends the brush and its target and keeps the mode.
    b.app->edit.brush.erase = true;
    harness.frames(2);
    // The erase mode was switched on just before, so the check below shows that Done leaves it
    // alone and does not merely find the default.
    click(ImVec2(right - done_w / 2, mid));
    EXPECT_FALSE(b.app->brush_active);
    EXPECT_FALSE(b.app->edit.brush_target.has_value());
    EXPECT_TRUE(b.app->edit.brush.erase);
}

// ---- The overlay of the erase marks ----

TEST(StrokeOverlay, ShapesWidthAtLeastTwoAndStrokesWithoutPointsDropped) {
    Stroke tiny = point_stroke(0.5f, 0.5f);
    tiny.size = 0.001f;
    Stroke none;
    // A point needs two coordinates. This one has a single number and is dropped, which leaves the
    // stroke without points, and so the stroke is dropped too.
    none.points = {{0.3f}};
    none.size = 0.1f;
    Stroke line;
    line.points = {{0, 0}, {1, 1}};
    line.size = 0.1f;
    line.erase = true;
    // The photo is shown 500 x 250 from (100, 50). The middle of it is therefore (350, 175), and a
    // size of 0.1 gives a width of 0.1 x 500 = 50. The tiny stroke would be 0.5 wide and is raised
    // to 2. Three strokes go in and two come out, in their order.
    const auto got = overlay::shapes({tiny, none, line}, ImVec2(100, 50), ImVec2(600, 300), Geometry{}, 1000, 500);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FLOAT_EQ(got[0].width, 2) << "0.001 of a 500-point side";
    ASSERT_EQ(got[0].points.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].points[0].x, 350);
    EXPECT_FLOAT_EQ(got[0].points[0].y, 175);
    EXPECT_FALSE(got[0].erase);
    EXPECT_FLOAT_EQ(got[1].width, 50);
    ASSERT_EQ(got[1].points.size(), 2u);
    EXPECT_FLOAT_EQ(got[1].points[0].x, 100);
    EXPECT_FLOAT_EQ(got[1].points[0].y, 50);
    EXPECT_FLOAT_EQ(got[1].points[1].x, 600);
    EXPECT_FLOAT_EQ(got[1].points[1].y, 300);
    EXPECT_TRUE(got[1].erase);
    const auto& d = ui::theme::dark_palette();
    const auto& l = ui::theme::light_palette();
    // The third number pair differs by palette, but the alpha does not: 128 for a mark and 153 for
    // a stroke that takes marks away.
    EXPECT_EQ(overlay::stroke_colour(false, d), (ui::gui::Rgba{112, 45, 45, 128}));
    EXPECT_EQ(overlay::stroke_colour(false, l), (ui::gui::Rgba{95, 23, 23, 128}));
    EXPECT_EQ(overlay::stroke_colour(true, d), (ui::gui::Rgba{12, 12, 12, 153}));
    EXPECT_EQ(overlay::stroke_colour(true, l), (ui::gui::Rgba{132, 132, 132, 153}));
}

TEST(StrokeOverlay, AMarkOnATurnedCroppedPhotoIsDrawnWhereAndAsWideAsItWasPainted) {
    Geometry g;
    g.quarter = 1;
    g.crop = {0.1f, 0.2f, 0.6f, 0.5f};
    const std::uint32_t w = 600, h = 400;
    // Given as x, y, width and height, whereas shapes takes two corners: 200 + 480 = 680 and 100 +
    // 300 = 400 describe the same rectangle.
    const ui::ScreenRect screen{200, 100, 480, 300};
    Stroke shown;
    shown.points = {{0.25f, 0.5f}, {0.75f, 0.25f}};
    shown.size = 0.10f;
    shown.softness = 0.5f;
    shown.flow = 1;
    // A round trip: the stroke is turned into source coordinates as when painting, then back onto
    // the screen as when drawing. Both must undo each other, so the points return to (320, 250)
    // and (560, 175) and the width to 48.
    const Stroke stored = ui::stroke_to_image_space(shown, g, w, h, screen);
    const auto got = overlay::shapes({stored}, ImVec2(200, 100), ImVec2(680, 400), g, w, h);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].points.size(), 2u);
    EXPECT_NEAR(got[0].points[0].x, 200 + 0.25f * 480, 0.05f);
    EXPECT_NEAR(got[0].points[0].y, 100 + 0.5f * 300, 0.05f);
    EXPECT_NEAR(got[0].points[1].x, 200 + 0.75f * 480, 0.05f);
    EXPECT_NEAR(got[0].points[1].y, 100 + 0.25f * 300, 0.05f);
    // The ring's diameter then: the size times the shown longer side.
    EXPECT_NEAR(got[0].width, 0.10f * 480, 0.05f);
}

// The value's shapes straight from the JSON match those of the Strokes the recipe reader reads
// from it, and a list the reader refuses gives none.
TEST(StrokeOverlay, TheStoredValueIsReadAndMappedAsTheRecipeReaderWould) {
    struct Case {
        std::string what;
        std::string strokes;
    };
    // The table does not say which lists are good: Stroke::list_from_value decides that in the
    // loop. A new case needs only a name and its JSON, which must parse, even if it makes no valid
    // stroke list.
    const std::vector<Case> cases = {
        {"objects, extra keys, erase absent, true, false and null",
         R"([{"points":[[0.1,0.2],[0.9,0.7]],"size":0.05,"softness":0.5,"flow":1,"x":"y"},
             {"points":[[0.5,0.5]],"size":0.0001,"softness":0,"flow":0,"erase":true},
             {"points":[[0.3,0.3],[0.4,0.6]],"size":1,"softness":0,"flow":0,"erase":false},
             {"points":[[0.6,0.1],[0.2,0.8]],"size":0.2,"softness":0,"flow":0,"erase":null}])"},
        {"arrays of four and five", R"([[[[0,0],[1,1]],0.1,0.5,1],[[[1,0],[0,1],[0.5,0.5]],2,0,-1,true]])"},
        {"short and long points, integers", R"([{"points":[[0.3],[0,1,7],[-1,2]],"size":0,"softness":0,"flow":0}])"},
        {"a stroke without usable points", R"([{"points":[[0.3]],"size":0.1,"softness":0,"flow":0},
                                               {"points":[],"size":0.1,"softness":0,"flow":0},
                                               {"points":[[0.2,0.2]],"size":0.1,"softness":0,"flow":0}])"},
        {"the largest float", R"([{"points":[[0.2,0.2]],"size":3.4028235e38,"softness":3.40282356e38,"flow":0}])"},
        {"empty", "[]"},
        {"not a list", R"({"points":[[0,0]],"size":0.1,"softness":0,"flow":0})"},
        {"no flow", R"([{"points":[[0,0]],"size":0.1,"softness":0}])"},
        {"erase not a boolean", R"([{"points":[[0,0]],"size":0.1,"softness":0,"flow":0,"erase":1}])"},
        {"a text for a number", R"([{"points":[[0,"0"]],"size":0.1,"softness":0,"flow":0}])"},
        {"a point not a list", R"([{"points":[0.5],"size":0.1,"softness":0,"flow":0}])"},
        {"beyond the float range", R"([{"points":[[0,0]],"size":1e39,"softness":0,"flow":0}])"},
        {"an array of three", R"([[[[0,0]],0.1,0.5]])"},
        {"an array of six", R"([[[[0,0]],0.1,0.5,1,false,0]])"},
        {"a good stroke then a bad one", R"([{"points":[[0,0]],"size":0.1,"softness":0,"flow":0},[[[0,0]],0.1,0.5]])"},
        {"a number for a stroke", "[1]"},
    };
    Geometry turned;
    turned.quarter = 1;
    turned.angle = 7;
    turned.flipX = true;
    turned.crop = {0.1f, 0.2f, 0.6f, 0.5f};
    // Perspective is added to the turn, angle, flip and crop, so the points go through a mapping
    // that is no longer a plain shift, scale and turn.
    Geometry leaning = turned;
    leaning.vertical = 30;
    leaning.horizontal = -20;
    const std::vector<std::pair<std::string, Geometry>> geometries = {
        {"plain", Geometry{}}, {"turned and cropped", turned}, {"in perspective", leaning}};
    const ImVec2 min(200, 100), max(680, 400);
    for (const Case& c : cases) {
        auto value = json::parse(c.strokes);
        ASSERT_TRUE(value) << c.what;
        const auto read = Stroke::list_from_value(*value);
        for (const auto& [name, g] : geometries) {
            const std::string what = c.what + ", " + name;
            std::vector<overlay::OverlayStroke> got;
            // each_shape hands over a span of points for one stroke at a time. They are copied
            // into got here, so the comparison does not depend on how long the span stays valid.
            const bool drawn = overlay::each_shape(*value, min, max, g, 600, 400,
                                                   [&](std::span<const ImVec2> points, float width, bool erase) {
                                                       got.push_back({{points.begin(), points.end()}, width, erase});
                                                   });
            EXPECT_EQ(drawn, read.has_value()) << what;
            if (!read) {
                // No shape may come out of a refused list, not even the good stroke that stands
                // before a bad one. The whole list therefore has to be checked before the first
                // call goes out.
                EXPECT_TRUE(got.empty()) << what;
                continue;
            }
            const auto want = overlay::shapes(*read, min, max, g, 600, 400);
            ASSERT_EQ(got.size(), want.size()) << what;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_FLOAT_EQ(got[i].width, want[i].width) << what << ", stroke " << i;
                EXPECT_EQ(got[i].erase, want[i].erase) << what << ", stroke " << i;
                ASSERT_EQ(got[i].points.size(), want[i].points.size()) << what << ", stroke " << i;
                for (std::size_t k = 0; k < want[i].points.size(); ++k) {
                    // The two paths may round differently, so the places are allowed to differ by
                    // a thousandth of a pixel.
                    EXPECT_NEAR(got[i].points[k].x, want[i].points[k].x, 1e-3f) << what << ", stroke " << i;
                    EXPECT_NEAR(got[i].points[k].y, want[i].points[k].y, 1e-3f) << what << ", stroke " << i;
                }
            }
        }
    }
}

Recipe marked(std::string_view params) {
    Recipe r;
    r.edits.push_back(erase_edit(true, params));
    return r;
}

// A level mark through the middle of the photo. At 0.1 of the 240 pixel side it is 24 pixels
// thick, 12 on either side of y = 80, so it covers the place (0.5, 0.5) and stays well clear of
// (0.5, 0.2).
constexpr std::string_view kMark =
    R"({"strokes":[{"points":[[0.2,0.5],[0.8,0.5]],"size":0.1,"softness":0.5,"flow":1}]})";

TEST(StrokeOverlay, WhenTheMarksShowAndTheirColourOverThePhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Sets the recipe, then the state of the card and brush, and moves the pointer away before
    // reading. It returns the bare photo first and the place under the mark second; they differ
    // only if the mark was drawn.
    const auto mark_over = [&](const Recipe& r, auto setup) {
        b.set_recipe(r);
        setup();
        harness.move_to(ImVec2(10, 10));
        harness.frames(2);
        const Pixel off = b.pixel(b.at({0.5f, 0.2f})), on = b.pixel(b.at({0.5f, 0.5f}));
        return std::pair{off, on};
    };
    // The app is shared by the cases, so a setup has to set both the card and the brush and cannot
    // count on what the case before left behind.
    const auto open_card = [&] {
        b.app->open_tool_sections.insert("erase");
        b.app->brush_active = false;
    };
    struct Case {
        std::string what;
        Recipe recipe;
        std::function<void()> setup;
        bool drawn;
    };
    // The first erase edit has no strokes and the second has the mark. Nothing may be drawn, as
    // the overlay looks at the first one alone.
    Recipe two = marked(kMark);
    two.edits.insert(two.edits.begin(), erase_edit(true, R"({"strokes":[]})"));
    // The marks show while the erase card is open or the brush is set to the erase strokes. Even
    // then they stay hidden if the edit names a result file or its strokes cannot be read; an
    // empty result text counts as none.
    const std::vector<Case> cases = {
        {"card open", marked(kMark), open_card, true},
        {"no erase edit", Recipe{}, open_card, false},
        {"card closed, brush on the marks",
         marked(kMark),
         [&] {
             b.app->open_tool_sections.erase("erase");
             b.app->brush_active = true;
             b.app->edit.brush_target = ui::BrushTarget{"erase", "strokes"};
         },
         true},
        {"card closed, brush on dodge and burn",
         marked(kMark),
         [&] {
             b.app->open_tool_sections.erase("erase");
             b.app->brush_active = true;
             b.app->edit.brush_target = ui::BrushTarget{"dodgeburn", "dark"};
         },
         false},
        {"empty result", marked(R"({"result":"","strokes":[{"points":[[0.2,0.5],[0.8,0.5]],"size":0.1,"softness":0.5,"flow":1}]})"),
         open_card, true},
        {"a result file", marked(R"({"result":"out.png","strokes":[{"points":[[0.2,0.5],[0.8,0.5]],"size":0.1,"softness":0.5,"flow":1}]})"),
         open_card, false},
        {"unreadable strokes", marked(R"({"strokes":[{"points":[[0.2,0.5],[0.8,0.5]],"size":0.1}]})"), open_card, false},
        {"only the first erase edit", two, open_card, false},
    };
    for (const Case& c : cases) {
        const auto [off, on] = mark_over(c.recipe, c.setup);
        const Recipe before = b.app->recipe;
        if (c.drawn) {
            EXPECT_TRUE(on.near(testing::over(overlay::stroke_colour(false, p), off), 1)) << c.what << ": " << on << " over " << off;
        } else {
            EXPECT_TRUE(on.near(off, 1)) << c.what << ": " << on;
        }
        EXPECT_EQ(b.app->recipe, before) << c.what << ": the recipe stays";
    }
    // Unmarking strokes in the background grey.
    b.set_recipe(marked(R"({"strokes":[{"points":[[0.2,0.5],[0.8,0.5]],"size":0.1,"softness":0.5,"flow":1,"erase":true}]})"));
    // Needed again, because the last case's recipe has just been replaced and the marks depend on
    // the card being open.
    open_card();
    harness.frames(2);
    const Pixel off = b.pixel(b.at({0.5f, 0.2f})), on = b.pixel(b.at({0.5f, 0.5f}));
    EXPECT_TRUE(on.near(testing::over(overlay::stroke_colour(true, p), off), 1)) << on;
    keep_shot(harness, "stroke_overlay_unmark");
    // Not over the unedited photo.
    b.app->before_toggle = true;
    // The mark is still in the recipe and the card still open, so only this switch can make the
    // two places look alike.
    harness.frames(3);
    EXPECT_TRUE(b.pixel(b.at({0.5f, 0.5f})).near(b.pixel(b.at({0.5f, 0.2f})), 1));
}

// ---- The eyedropper ----

TEST(WbEyedropper, AClickOnThePhotoSamplesTheSpotShownAndEndsTheTool) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // Warm on the left half of the source, cool on the right.
    BrushApp b(harness, [](std::uint32_t x, std::uint32_t) {
        // The source is 240 wide, so the change from warm to cool lies exactly in its middle.
        return x < 120 ? std::array<std::uint8_t, 3>{170, 128, 90} : std::array<std::uint8_t, 3>{90, 128, 170};
    });
    // Empty if there is no balance edit or its temp is not a number, which keeps "not sampled yet"
    // apart from a temp of 0.
    const auto temp = [&]() -> std::optional<double> {
        const auto e = std::ranges::find(b.app->recipe.edits, "balance", &Edit::tool);
        if (e == b.app->recipe.edits.end()) return std::nullopt;
        const json::Value* v = e->params.find("temp");
        return v && v->as_number() ? std::optional(v->as_number()->as_f64()) : std::nullopt;
    };
    // The tool has to be switched on anew for each sample, since a successful click switches it
    // off. The frame in between lets the view take that in before the click arrives.
    const auto pick = [&](ImVec2 at) {
        b.app->edit.picking_white_balance = true;
        harness.frames(1);
        harness.click(at);
        harness.frames(2);
    };
    // The right edge itself samples the cool side.
    const PhotoRect r = b.rect();
    // Clicks exactly on the photo's right border, which must count as part of the photo and not
    // read beyond the last column.
    pick(ImVec2(r.max.x, b.at({0, 0.5f}).y));
    EXPECT_FALSE(b.app->edit.picking_white_balance) << "one sample ends the tool";
    ASSERT_TRUE(temp());
    const double cool = *temp();
    // Close to the lower left corner and therefore on the warm side. The balance edit from the
    // first sample is already in the recipe and must be overwritten.
    pick(b.at({0.1f, 0.99f}));
    ASSERT_TRUE(temp());
    const double warm = *temp();
    EXPECT_NE(warm, cool);
    EXPECT_GT(std::fabs(warm - cool), 1.0) << "the two sides ask for opposite corrections";

    // A click beside the photo changes nothing and leaves the tool on.
    const Recipe before = b.app->recipe;
    b.app->edit.picking_white_balance = true;
    harness.frames(1);
    harness.click(ImVec2(kCanvas.min.x + 4, kCanvas.min.y + 4));
    harness.frames(2);
    EXPECT_TRUE(b.app->edit.picking_white_balance);
    EXPECT_EQ(b.app->recipe, before);

    // While the brush is on the eyedropper does not react; once it is off it does.
    b.app->brush_active = true;
    // The place is on the cool side, so a sample taken by mistake would change temp from warm to
    // cool and be noticed.
    harness.click(b.at({0.9f, 0.5f}));
    harness.frames(2);
    EXPECT_TRUE(b.app->edit.picking_white_balance);
    EXPECT_EQ(temp(), std::optional(warm));
    b.app->brush_active = false;
    harness.frames(1);
    harness.click(b.at({0.9f, 0.5f}));
    harness.frames(2);
    EXPECT_FALSE(b.app->edit.picking_white_balance);
    // Equal to the first cool sample although the warm balance was set before: the result depends
    // on the spot, not on the correction already in place.
    EXPECT_EQ(temp(), std::optional(cool));

    // On a photo cropped to its right half, the left of what is shown is the cool side.
    Recipe cropped;
    // The place clicked next is 0.1 of the shown width, which is 0.5 + 0.1 x 0.5 = 0.55 of the
    // source, or x = 132 on the cool side. Without the crop, 0.1 would be x = 24 and warm.
    cropped.geometry.crop = {0.5f, 0, 0.5f, 1};
    b.set_recipe(cropped);
    pick(b.at({0.1f, 0.5f}));
    ASSERT_TRUE(temp());
    EXPECT_NEAR(*temp(), cool, 1e-6) << "the place shown, not the same fraction of the source";
}

TEST(WbEyedropper, TheCrosshairAccentRingAndWhiteLines) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    BrushApp b(harness);
    b.app->edit.picking_white_balance = true;
    const ImVec2 c = b.at({0.5f, 0.5f});
    // Rounded to whole pixels, so that the thin lines of the crosshair fall on places that can be
    // named exactly below.
    harness.move_to(ImVec2(std::round(c.x), std::round(c.y)));
    harness.frames(2);
    const ImVec2 q(std::round(c.x), std::round(c.y));
    const Pixel white{255, 255, 255, 255};
    // Both places, 11 to the right and 12 above, lie outside the ring of radius 9, so they test
    // the white lines alone.
    EXPECT_TRUE(b.pixel(ImVec2(q.x + 11, q.y)).near(white, 40)) << b.pixel(ImVec2(q.x + 11, q.y));
    EXPECT_TRUE(b.pixel(ImVec2(q.x, q.y - 12)).near(white, 40)) << b.pixel(ImVec2(q.x, q.y - 12));
    // The ring is thin and anti-aliased, and the white lines may cover parts of it, so 21 of the
    // 72 places are enough, with a wide tolerance.
    EXPECT_GT(on_circle(b, q, 9, testing::pixel_of(ui::theme::dark_palette().accent), 60), 20);
}

}  // namespace
}  // namespace vantorel::ui_test
