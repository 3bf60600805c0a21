#pragma once

// The erase: the marked regions of a photo filled with plausible surroundings, region by region,
// by the classical line fill for thin holes and the inpainting model ("lama.onnx") for the
// others, then laid into one feathered patch over the photo.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/ai/inpaint_fill.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/codecs/patch.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

// The working rectangle of one region in photo pixels, with the region box grown by the feather
// margin (the span) and its centre.
struct RegionCrop {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float span_width = 0, span_height = 0;
    float centre_x = 0, centre_y = 0;
    bool small = false;

    bool operator==(const RegionCrop&) const = default;
};

}  // namespace vantorel::ai

namespace vantorel::ai::inpaint {

inline constexpr const char* kLamaModel = "lama.onnx";

// The inpainting model of one erase: opened fresh at its first run, then shared by every crop
// and tile of the call. `runs` counts the model runs.
struct LamaSession {
    const AiContext& context;
    std::optional<sessions::ModelSession> session;
    std::size_t runs = 0;
};

// What an erase did, for tests and diagnostics: each crop and whether it took the line route.
struct EraseTrace {
    std::vector<RegionCrop> crops;
    std::vector<bool> line_route;
    std::size_t model_runs = 0;
};

// One model run on a w x h crop or tile: the colour (display values) with the hole (hard mask
// above 0.5) filled; outside the hole the colour is kept.
std::expected<std::vector<float>, AiError> lama_inpaint(LamaSession& lama, std::span<const float> colour,
                                                        std::span<const float> hard, std::size_t w, std::size_t h);

// The crop of a region box of the mark mask: sx, sy map mask to photo pixels, s is the feather
// unit, W x H the photo.
RegionCrop region_crop(const MaskRegion& region, float sx, float sy, float fill_ratio, std::uint32_t s,
                       std::uint32_t W, std::uint32_t H);

// The erase patch of the picture for the mark mask (any size with the photo's aspect; 255
// marks). Refuses a mask with nothing marked, or one region covering almost all of it.
std::expected<codecs::patch::ErasePatch, AiError> erase(const AiContext& context, const codecs::Picture& picture,
                                                 const GrayMask& mask, EraseTrace* trace = nullptr);

}  // namespace vantorel::ai::inpaint
