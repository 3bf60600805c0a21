/*
 * Supplies recipes and edits for tests, both as JSON text and as built objects. The constants and
 * sample_recipe_json give text, the latter with as many edits as asked for and masks from
 * mask_json; the two edit functions build their objects in memory. kMaskedLightEditDocument and
 * masked_light_edit describe the same edit, so a change to one needs the same change in the other.
 */
#include "vantorel/testing/recipes.hpp"

namespace vantorel::testing {

namespace {

// Puts i into the three node ids, so 7 gives m7a, m7b and m7c and masks with different numbers
// share none. The nodes cover a brush with an erasing stroke, an inverted radial and an AI target,
// each with a different op.
std::string mask_json(std::size_t i) {
    std::string n = std::to_string(i);
    return R"({"nodes":[{"id":"m)" + n + R"(a","name":"Brush","op":"add","invert":false,"enabled":true,"opacity":100,)"
           R"("shape":{"type":"brush","strokes":[{"points":[[0.1,0.2],[0.15,0.25],[0.2,0.3],[0.25,0.35]],)"
           R"("size":0.05,"softness":0.5,"flow":1},{"points":[[0.3,0.3],[0.4,0.45]],"size":0.1,"softness":0.8,)"
           R"("flow":0.6,"erase":true}]}},)"
           R"({"id":"m)" + n + R"(b","name":"Radial","op":"intersect","invert":true,"enabled":true,"opacity":80,)"
           R"("shape":{"type":"radial","center":[0.5,0.5],"radius":[0.22,0.28],"angle":15,"feather":50}},)"
           R"({"id":"m)" + n + R"(c","name":"Sky","op":"subtract","invert":false,"enabled":true,"opacity":100,)"
           R"("shape":{"type":"ai","target":"sky"}}],"invert":false,"feather":25,"shift":-10,"density":90})";
}

}  // namespace

const std::string kDefaultRecipeDocument =
    R"({"version":2,"profile":"standard","edits":[],"layers":[],"geometry":{"crop":[0.0,0.0,1.0,1.0],)"
    R"("aspect":"original","angle":0.0,"quarter":0,"flipX":false,"flipY":false,"vertical":0.0,)"
    R"("horizontal":0.0,"scaleX":0.0}})";

// Lists contrast before exposure, while masked_light_edit inserts them the other way round.
const std::string kMaskedLightEditDocument =
    R"({"id":"n1","tool":"light","enabled":true,"params":{"contrast":10.0,"exposure":0.5},"mask":{"nodes":)"
    R"([{"id":"n2","name":"top","op":"add","invert":false,"enabled":true,"opacity":1.0,"shape":{"type":)"
    R"("linear","from":[0.0,0.0],"to":[0.0,1.0]}}],"invert":false,"feather":0.0,"shift":0.0,"density":1.0}})";

Edit masked_light_edit() {
    Edit e;
    e.id = "n1";
    e.tool = "light";
    e.params.insert_or_assign("exposure", 0.5);
    e.params.insert_or_assign("contrast", 10.0);
    Mask m;
    m.density = 1;
    MaskNode node;
    node.id = "n2";
    node.name = "top";
    node.opacity = 1;
    node.shape.shape = MaskShape::Linear{{0, 0}, {0, 1}};
    m.nodes.push_back(node);
    e.mask = m;
    return e;
}

Edit ai_masked_light_edit(AiTarget target) {
    Edit light = Edit::new_("light", json::Object::from_members({{"exposure", 1.0}}));
    MaskNode node;
    node.shape.shape = MaskShape::Ai{target};
    // The edit needs a mask before nodes can be reached through it.
    light.mask = Mask{};
    light.mask->nodes.push_back(node);
    return light;
}

// The text depends only on the count; with 0 the edits array is empty but both layers remain. Mask
// ids stay distinct up to 999 edits, as the first layer's mask uses number 999.
std::string sample_recipe_json(std::size_t edits) {
    std::string out = R"({"version":2,"profile":"vivid","profileName":"Vivid","edits":[)";
    for (std::size_t i = 0; i < edits; ++i) {
        if (i) out += ',';
        // Ids start at n100, clear of the n1 inside the second layer. The string closes params but
        // leaves the edit open, so that a mask can still follow.
        out += R"({"id":"n)" + std::to_string(100 + i) + R"(","tool":"light","enabled":true,)"
               R"("params":{"contrast":12.0,"exposure":0.35,"highlights":-40.0,"mode":"auto","shadows":25.0,)"
               R"("curve":[[0.0,0.0],[0.5,0.55],[1.0,1.0]]})";
        // Every third edit from the first has a mask: of 5 edits, those numbered 0 and 3.
        if (i % 3 == 0) out += R"(,"mask":)" + mask_json(i);
        out += '}';
    }
    out += R"(],"layers":[{"id":"l1","name":"Sky","kind":"image","asset":"sky.jpg","enabled":true,"opacity":80,)"
           R"("blend":"soft light","x":0.5,"y":0.3,"scale":1.2,"rotate":-3,"flipX":false,"mask":)" +
           mask_json(999) +
           R"(,"edits":[]},{"id":"l2","name":"Warm","kind":"photo","enabled":true,"opacity":50,"blend":"overlay",)"
           R"("x":0.5,"y":0.5,"scale":1,"rotate":0,"flipX":true,"edits":[{"id":"n1","tool":"color","enabled":true,)"
           R"("params":{"temp":20.0}}]}],"geometry":{"crop":[0.05,0.05,0.9,0.9],"aspect":"3:2","angle":1.5,)"
           R"("quarter":1,"flipX":false,"flipY":false,"vertical":-10,"horizontal":0,"scaleX":0}})";
    return out;
}

}  // namespace vantorel::testing
