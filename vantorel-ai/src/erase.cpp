/*
 * Runs one AI tool, picked by name, on a picture and writes its result file. Erase paints its
 * strokes into a mask and writes an inpainted patch. The other tools each build a before and after
 * pair, which run_ai_tool writes as a gain image with that tool's limit. Failures at any step come
 * back as an AiError, and the result is written only after the tool has succeeded.
 */
#include "vantorel/ai/erase.hpp"

#include <algorithm>
#include <vector>

#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/inpaint.hpp"
#include "vantorel/ai/restore.hpp"
#include "vantorel/ai/results.hpp"
#include "vantorel/codecs/gain.hpp"
#include "vantorel/codecs/patch.hpp"

namespace vantorel::ai::erase {

namespace {

constexpr std::uint32_t kRestoreSide = 2048;

// The before picture must have gone through the same resizing and conversion as the after picture,
// so that the two differ only by what the tool did.
struct GainPair {
    codecs::Picture base;
    codecs::Picture after;
    float limit;
};

// A missing key and a value that is not a number both give the fallback.
float number_or(const json::Object& params, std::string_view key, float fallback) {
    const json::Value* v = params.find(key);
    const json::Number* n = v ? v->as_number() : nullptr;
    return n ? static_cast<float>(n->to_f64()) : fallback;
}

// True only if the key is there, is a boolean and equals `value`. A missing key is therefore false
// for either value, which lets callers choose the default by what they ask for.
bool is_bool(const json::Object& params, std::string_view key, bool value) {
    const json::Value* v = params.find(key);
    const bool* b = v ? v->as_bool() : nullptr;
    return b && *b == value;
}

std::expected<GainPair, AiError> denoise_pair(const AiContext& context, const codecs::Picture& picture,
                                              bool full_size) {
    auto after = restore::denoise(context, picture, full_size);
    if (!after) return std::unexpected(after.error());
    // The model may return another size, so the base is matched to it; this has to read the size
    // before `after` is moved into the pair.
    codecs::Picture base = results::through_srgb8(results::match_size(picture, after->width, after->height));
    return GainPair{std::move(base), std::move(*after), kDenoiseLimit};
}

std::expected<GainPair, AiError> sharpen_pair(const AiContext& context, const json::Object& params,
                                              const codecs::Picture& picture) {
    // Estimate, sharpening and base all start from this working copy, not from the picture passed
    // in.
    codecs::Picture copy = deblur::working_copy(picture);
    const deblur::ShakeEstimate estimate = deblur::estimate_shake(copy);
    switch (sharpen_route(estimate, params)) {
    case SharpenRoute::Deconvolve: {
        // Computed before the copy is moved into the pair as its base.
        codecs::Picture after = deblur::deconvolve_shake(copy, estimate);
        return GainPair{std::move(copy), std::move(after), kSharpenLimit};
    }
    case SharpenRoute::SoftFocus: {
        auto after = deblur::deblur(context, copy);
        if (!after) return std::unexpected(after.error());
        codecs::Picture base = results::through_srgb8(results::match_size(copy, after->width, after->height));
        const std::size_t n = std::min(after->pixels.size(), base.pixels.size());
        // Mixes the result half and half with the base to soften the effect: 0.8 over 0.4 becomes
        // 0.6.
        for (std::size_t i = 0; i < n; ++i) after->pixels[i] = (after->pixels[i] + base.pixels[i]) * 0.5f;
        return GainPair{std::move(base), std::move(*after), kSharpenLimit};
    }
    case SharpenRoute::NoShake:
        break;
    }
    return std::unexpected(AiError::user_message(kNoShake));
}

std::expected<GainPair, AiError> restore_pair(const AiContext& context, const json::Object& params,
                                              const codecs::Picture& picture) {
    const codecs::Picture work = picture.fit_within(kRestoreSide);
    std::vector<float> rgb = enhance::rgb_from_picture(work);
    // Taken from the same samples before any repair changes them, so the conversion to rgb and
    // back is on both sides of the pair.
    codecs::Picture base = results::from_srgb_values(work, rgb, 3);
    // The parameter is a percentage: the default 60 becomes a strength of 0.6.
    restore::repair_scratches(rgb, work.width, work.height, number_or(params, "scratches", 60.0f) / 100.0f);
    // Fade repair runs unless it is set to false, whereas colorize below runs only when set to
    // true.
    if (!is_bool(params, "fade", false)) restore::repair_fade(rgb);
    if (is_bool(params, "colorize", true)) {
        if (auto done = restore::colorize(context, rgb, work.width, work.height); !done)
            return std::unexpected(done.error());
    }
    codecs::Picture after = results::from_srgb_values(work, rgb, 3);
    return GainPair{std::move(base), std::move(after), kRestoreLimit};
}

}  // namespace

SharpenRoute sharpen_route(const deblur::ShakeEstimate& estimate, const json::Object& params) {
    if (estimate.confidence >= 0.18f && estimate.length >= 2.0f) return SharpenRoute::Deconvolve;
    const json::Value* blur = params.find("blur");
    const std::string* text = blur ? blur->as_string() : nullptr;
    if (text && *text == "focus") return SharpenRoute::SoftFocus;
    return SharpenRoute::NoShake;
}

namespace {

// The erase edit's strokes painted into the mark mask and inpainted; the patch written at
// `result`. Unreadable strokes count as none.
std::expected<void, AiError> erase_patch(const AiContext& context, const json::Object& params,
                                         const codecs::Picture& picture, const std::filesystem::path& result) {
    std::vector<Stroke> strokes;
    if (const json::Value* value = params.find("strokes"))
        if (auto read = Stroke::list_from_value(*value)) strokes = std::move(*read);
    const auto [mw, mh] = mark_mask_size(picture.width, picture.height);
    const GrayMask mask = strokes_to_mask(strokes, mw, mh);
    // Strokes may be missing or may have wiped each other out, so the finished mask is tested,
    // before the model is run.
    if (std::ranges::none_of(mask.pixels, [](std::uint8_t v) { return v >= 128; }))
        return std::unexpected(AiError::user_message("Paint over what to erase first."));
    auto patch = inpaint::erase(context, picture, mask);
    if (!patch) return std::unexpected(patch.error());
    if (auto written = codecs::patch::write_patch(result, *patch); !written)
        return std::unexpected(AiError::runtime(written.error().message()));
    return {};
}

}  // namespace

std::expected<void, AiError> run_ai_tool(const AiContext& context, std::string_view tool, const json::Object& params,
                                         const codecs::Picture& picture, const std::filesystem::path& result,
                                         bool full_size) {
    // Starts as an error, so a tool name that matches no branch below ends with this message.
    std::expected<GainPair, AiError> pair = std::unexpected(AiError::user_message("This tool has no AI run."));
    // Returns early because it writes a patch and has no pair to store.
    if (tool == "erase") return erase_patch(context, params, picture, result);
    if (tool == "aidenoise") pair = denoise_pair(context, picture, full_size);
    else if (tool == "aisharpen") pair = sharpen_pair(context, params, picture);
    else if (tool == "restore") pair = restore_pair(context, params, picture);
    if (!pair) return std::unexpected(pair.error());
    if (auto written = codecs::gain::write_gain_image(result, pair->base, pair->after, pair->limit); !written)
        return std::unexpected(AiError::runtime(written.error().message()));
    return {};
}

}  // namespace vantorel::ai::erase
