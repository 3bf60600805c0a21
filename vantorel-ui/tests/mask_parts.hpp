#pragma once

// Mask parts for the tests of the masks panel and the mask tools on the canvas.

#include <string>
#include <utility>

#include "vantorel/contract/mask.hpp"

namespace vantorel::ui_test {

// An enabled part adding at full opacity.
inline MaskNode mask_part(std::string id, std::string name, MaskShape shape) {
    MaskNode n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.shape = std::move(shape);
    return n;
}

}  // namespace vantorel::ui_test
