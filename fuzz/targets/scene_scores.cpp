// The scene model's 150 x 512 x 512 class scores, whole or cut short, turned into the target
// planes, and the plants split with colour and depth planes of any length.

#include <algorithm>

#include "fuzz_input.hpp"
#include "vantorel/ai/scene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::ai;
    constexpr std::size_t kScores = 150 * 512 * 512;
    vantorel::fuzz::Taker in(data, size);
    const std::size_t shortfall = in.count(2) * in.take<std::uint8_t>();  // none, or some values missing
    // The input's values repeated over the tensor: one buffer for the run.
    static std::vector<float> scores(kScores);
    const std::vector<float> pattern = in.floats(std::max<std::size_t>(1, in.count(4096)));
    for (std::size_t i = 0; i < kScores; i += pattern.size())
        std::copy_n(pattern.begin(), std::min(pattern.size(), kScores - i), scores.begin() + static_cast<std::ptrdiff_t>(i));
    scene::ScenePlanes planes = scene::class_probabilities(std::span(scores).first(kScores - shortfall));

    const std::size_t plane = 512 * 512;
    std::vector<float> colour = in.floats(in.count(2) == 0 ? in.count(64) : 3 * plane);
    std::vector<float> depth = in.floats(in.count(1) == 0 ? in.count(64) : plane);
    if (in.take<std::uint8_t>() & 1) planes.erase(vantorel::AiTarget::Ground);
    scene::split_plants_and_ground(planes, colour, std::optional<std::span<const float>>(depth));
    return 0;
}
