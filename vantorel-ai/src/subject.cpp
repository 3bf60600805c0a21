/*
 * Turns a photo into a grey mask of its subject: the picture is shrunk, stretched to a square
 * tensor and run through a model, whose raw values a sigmoid turns into probabilities. The GPU is
 * tried first, and the processor takes over when that run fails or gives numbers that are not
 * finite. A refusal is remembered by model path for the rest of the process, in state shared under
 * one mutex that is not held during a run.
 */
#include "vantorel/ai/subject.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "model_output.hpp"
#include "session_access.hpp"
#include "subject_seam.hpp"
#include "vantorel/ai/onnx_patch.hpp"
#include "vantorel/ai/refine.hpp"
#include "vantorel/contract/log.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai {

namespace {

constexpr std::uint32_t kSide = 1024;
constexpr unsigned kThreads = 4;
constexpr std::size_t kFiniteSamples = 4000;

struct GpuState {
    std::mutex mutex;
    std::set<std::string> refused;  // model paths never tried on the GPU again
    subject_seam::GpuRun run;       // the test seam's replacement, when set
};

GpuState& gpu_state() {
    static GpuState* state = new GpuState;  // kept until the process ends
    return *state;
}

std::expected<sessions::Output, AiError> run_on(const fs::path& model, bool gpu, std::vector<float> input) {
    auto session = sessions::build_session(model, kThreads, gpu);
    if (!session) return std::unexpected(session.error());
    // The session is moved into the run, so a call builds its own and none is kept here for the
    // next.
    return sessions::run_owned(std::move(*session), {1, 3, kSide, kSide}, std::move(input));
}

// Not empty, and finite at about 4000 evenly spaced values.
bool plausible(const sessions::Output& output) {
    std::size_t count = output.values.size();
    if (count == 0) return false;
    // For 1024 x 1024 values the step is 262 and 4003 of them are read; below 8000 values the step
    // is 1.
    std::size_t step = std::max<std::size_t>(1, count / kFiniteSamples);
    for (std::size_t i = 0; i < count; i += step)
        if (!std::isfinite(output.values[i])) return false;
    return true;
}

// The GPU's output when it gives plausible numbers; none (logged, and the model refused for the
// rest of the process) otherwise.
std::optional<sessions::Output> try_gpu(const fs::path& model, const std::vector<float>& input) {
    GpuState& state = gpu_state();
    std::string key = sessions::path_key(model);
    subject_seam::GpuRun run;
    {
        std::lock_guard lock(state.mutex);
        if (state.refused.contains(key)) return std::nullopt;
        // Copied out so that the run, which can take long, happens without the lock.
        run = state.run;
    }
    // input is copied into the call because subject_mask still needs it for the processor if this
    // attempt fails.
    auto output = run ? run(model, input) : run_on(model, true, input);
    auto logger = log::get("vantorel_ai::sessions");
    if (!output)
        logger->warn("{} on WebGPU: {}; using the processor", model.string(), output.error().message());
    else if (plausible(*output))
        return std::move(*output);
    else
        logger->warn("{} on WebGPU: wrong numbers; using the processor", model.string());
    std::lock_guard lock(state.mutex);
    state.refused.insert(key);
    return std::nullopt;
}

}  // namespace

void subject_seam::set_gpu_run(GpuRun run) {
    std::lock_guard lock(gpu_state().mutex);
    gpu_state().run = std::move(run);
}

std::expected<GrayMask, AiError> subject_mask(const AiContext& context, const codecs::Picture& photo) {
    auto model = context.model_path(kSubjectModel);
    if (!model) return std::unexpected(model.error());
    codecs::Picture copy = photo.fit_within(kSide);
    const std::size_t width = copy.width, height = copy.height;
    // A picture without pixels gives an empty mask, not an error.
    if (width == 0 || height == 0) return GrayMask{};
    std::vector<std::uint8_t> rgba = copy.to_rgba8();

    // The copy stretched to the square.
    std::vector<float> input = refine::nearest_imagenet_planes(rgba, width, height, kSide, kSide);

    fs::path path = onnx_patch::patched_model_path(*model);
    std::optional<sessions::Output> output = try_gpu(path, input);
    if (!output) {
        auto processor = run_on(path, false, std::move(input));
        if (!processor) return std::unexpected(processor.error());
        output = std::move(*processor);
    }

    const auto& shape = output->shape;
    // A negative dimension would wrap to a huge size in the casts below.
    if (shape.size() < 2 || shape[shape.size() - 1] < 0 || shape[shape.size() - 2] < 0)
        return std::unexpected(AiError::runtime(fmt::format("model gave an output of {} dimensions, expected at least 2", shape.size())));
    // The last two dimensions are the plane, so {1, 1, 1024, 1024} and {1024, 1024} are read
    // alike.
    auto plane_width = static_cast<std::size_t>(shape[shape.size() - 1]);
    auto plane_height = static_cast<std::size_t>(shape[shape.size() - 2]);
    std::size_t count = plane_width * plane_height;
    // Must come before the loop, which reads count values by index.
    if (auto enough = expect_values(*output, count); !enough) return std::unexpected(enough.error());
    std::vector<float> probability(count);
    // Sigmoid: a raw 0 becomes 0.5, a raw 2 about 0.88.
    for (std::size_t i = 0; i < count; ++i) probability[i] = 1.0f / (1.0f + std::exp(-output->values[i]));
    return refine::to_gray_mask(probability, plane_width, plane_height);
}

}  // namespace vantorel::ai
