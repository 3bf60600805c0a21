#pragma once

// Mask parts for the tests of the masks panel and the mask tools on the canvas.

#include <string>
#include <utility>
#include <vector>

#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ui_test {

// An enabled part adding at full opacity.
inline MaskNode mask_part(std::string id, std::string name, MaskShape shape) {
    MaskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.shape = std::move(shape);
    return n;
}

// A recipe of one Light edit at its defaults masked by the parts.
inline Recipe masked_light(std::vector<MaskNode> nodes) {
    Recipe r;
    Edit e = Edit::new_("light", vantorel::tools::default_params("light"));
    e.mask = Mask{};
    e.mask->nodes = std::move(nodes);
    r.edits.push_back(std::move(e));
    return r;
}

}  // namespace vantorel::ui_test
