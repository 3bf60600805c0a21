// The SAM decoder's outputs as its reader takes them: candidate scores and 256 x 256 logit masks
// of any count, the pick among them, and the chosen mask upsampled to a photo's working size.

#include <algorithm>

#include "fuzz_input.hpp"
#include "vantorel/ai/sam.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::ai;
    vantorel::fuzz::Taker in(data, size);
    const bool one_click = in.take<std::uint8_t>() & 1;
    const std::vector<float> scores = in.floats(in.count(6));
    const std::size_t masks_count = in.count(5);
    const std::vector<float> masks = in.floats(masks_count * sam::kMaskValues + in.count(3) * 97);
    const std::size_t best = sam::pick_mask(scores, masks, one_click);
    const std::span<const float> all(masks);
    const std::span<const float> chosen = best * sam::kMaskValues < all.size() ? all.subspan(best * sam::kMaskValues)
                                                                                 : std::span<const float>();
    // The extent and size as the decoder gives them: the photo's working size, a quarter of it in
    // mask cells.
    const sam::WorkingSize working = sam::working_size(in.take<std::uint16_t>(), in.take<std::uint16_t>());
    const float w = static_cast<float>(working.width), h = static_cast<float>(working.height);
    (void)sam::upsample_logits(chosen.first(std::min(chosen.size(), sam::kMaskValues)), w / 4.0f, h / 4.0f,
                               working.width, working.height);
    return 0;
}
