/*
 * Turns a list of edits into GPU passes over one picture. apply_edits walks the list in order,
 * gathers neighbouring edits that work pixel by pixel into a run, and draws a run of two or more
 * as one joined pass. Other edits go through apply_edit, which tries a few special cases, then the
 * creative tools, then the tool table, and last a plain copy. The picture moves by value from step
 * to step, so a step takes over its input and returns the picture for the next one. Pool textures
 * are recycled once the pass that reads them is recorded.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "shaders.hpp"
#include "tools/creative.hpp"
#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {

namespace {

// The tools whose single pass or chain is built. An id missing here is drawn with `copy`.
constexpr std::array kTools{
    &develop::kLight,
    &develop::kBalance,
    &develop::kCurves,
    &develop::kColor,
    &develop::kHsl,
    &develop::kGrade,
    &develop::kToning,
    &develop::kBw,
    &develop::kHarmony,
    &develop::kVignette,
    &develop::kMatte,
    &develop::kGrain,
    &develop::kLut,
    &develop::kOverlay,
    &develop::kSupercontrast,
    &develop::kStructure,
    &develop::kSharpen,
    &develop::kEnhance,
    &develop::kDramatic,
    &develop::kDodgeburn,
    &develop::kRawdetail,
    &develop::kDenoise,
    &develop::kLens,
    &develop::kHighkey,
    &develop::kFoliage,
    &develop::kDepthlight,
    &develop::kNeon,
    &develop::kErase,
    &develop::kRestore,
    &develop::kAiDenoise,
    &develop::kAiSharpen,
    &develop::kSky,
    &develop::kFog,
    &develop::kRelight,
    &develop::kWater,
    &develop::kGolden,
    &develop::kDehaze,
    &develop::kSunrays,
    &develop::kTwilight,
    &develop::kStudio,
    &develop::kBackground,
    &develop::kBokeh,
};

}  // namespace

// The pointers are those stored in kTools, so one tool has one address. apply_edits relies on this
// when it looks for a repeated tool by comparing pointers.
const develop::Tool* develop::find(std::string_view id) {
    for (const Tool* tool : kTools)
        if (tool->id.size() == id.size() && tool->id == id) return tool;
    return nullptr;
}

std::span<const develop::Tool* const> develop::all() { return kTools; }

namespace {

// "a.glsl+b.glsl" joins the files in that order, for passes that share functions; false where a
// file is missing.
bool append_files(std::string& text, std::string_view shader) {
    for (std::size_t start = 0;;) {
        const std::size_t plus = shader.find('+', start);
        // For "a.glsl+b.glsl" the first turn takes characters 0 to 5 and moves start to 7. On the
        // last turn plus is npos, and substr cuts the oversized length to the rest of the string.
        const std::string_view file = embedded::engine_shaders::find(shader.substr(start, plus - start));
        // The text may already hold earlier files at this point, so callers must discard it on
        // false.
        if (file.empty()) return false;
        if (start > 0) text.append("\n");
        text.append(file);
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

}  // namespace

std::string develop::pass_source(std::string_view shader, std::span<const Slot> slots) {
    // The slot names must come before the files that use them.
    std::string text = slot_defines(slots);
    return append_files(text, shader) ? text : std::string();
}

bool develop::fusable(const Tool& tool, const Edit& edit) {
    // Joining needs a pixel function, no chain and no mask nodes, because a masked edit has to be
    // mixed with its own input, which does not exist as a texture inside a joined pass.
    if (tool.pixel.empty() || tool.chain || (edit.mask && !edit.mask->nodes.empty())) return false;
    const Params params(tool.spec, edit.params);
    // Some tools read neighbouring pixels only at certain settings. Inside a joined pass the
    // neighbours after the earlier tools are not available, so such settings keep the tool out.
    return !(tool.reads_around && tool.reads_around(params));
}

std::string develop::fused_functions(std::span<const Tool* const> tools) {
    std::string text = "#define FUSED\n#define HAS_AUX1 false\n#define HAS_AUX2 false\n#define HAS_AUX3 false\n";
    // The array length must match the rows buffer that run_fused_pass uploads: kFusedRows for each
    // of kFusedBlocks tools.
    text.append("layout(std140, binding = 1) uniform FusedUniforms {\n    vec4 q[")
        .append(std::to_string(kFusedRows * kFusedBlocks))
        .append("];\n} fu;\n");
    for (std::size_t i = 0; i < tools.size(); ++i) {
        // Tool i reads its values from row kFusedRows * i on, so the order of tools here must be
        // the order of blocks in PixelRun.
        const std::size_t first_row = kFusedRows * i;
        text.append(fused_slot_defines(tools[i]->slots, first_row));
        // The leading tool's textures are bound as t_aux1 and t_aux2; its block's flags say which.
        if (tools[i]->pixel_aux) text.append(fused_aux_defines(first_row + kFusedRows - 1));
        if (!append_files(text, tools[i]->shader)) return {};
        // The names are removed again so that the next tool can define the same ones for its own
        // rows.
        text.append("\n").append(slot_undefines(tools[i]->slots));
        if (tools[i]->pixel_aux) text.append(fused_aux_defines({}));
    }
    return text;
}

// The result for a built tool views strings in a static array, filled on the first call and kept
// until the program ends, so the views stay valid. An unknown id or a missing file falls back to
// the copy pass.
ToolPass tool_pass(std::string_view tool) {
    // Each pass source with its tool's names in front; an empty text where the file is missing.
    static const std::array<std::string, kTools.size()> sources = [] {
        std::array<std::string, kTools.size()> texts;
        for (std::size_t i = 0; i < kTools.size(); ++i)
            texts[i] = develop::pass_source(kTools[i]->shader, kTools[i]->slots);
        return texts;
    }();
    for (std::size_t i = 0; i < kTools.size(); ++i)
        if (kTools[i]->id == tool && !sources[i].empty()) return {kTools[i]->label, sources[i]};
    return {"copy", shaders::copy()};
}

RenderTarget Engine::apply_edit(gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                                const GpuAssetCache& assets, const RenderFrame& frame) {
    // The checks from here down return the input itself, with no target taken and no mask mixed.
    // For rawdetail, a pixel_scale of 0.4 gives 0.28 and is skipped, while 0.5 gives 0.35 and goes
    // on.
    if (!edit.enabled) return input;
    if (tools::is_neutral(edit.tool, edit.params)) return input;
    // Too far from full size for raw detail to show.
    if (edit.tool == "rawdetail" && frame.pixel_scale * 0.7f < 0.3f) return input;
    // Spots drawn straight over a working picture of the pool when no mask mixes it with them.
    if (edit.tool == "clone" && !(edit.mask && !edit.mask->nodes.empty()) && poolable(input) &&
        develop::clone_in_place(*this, encoder, input, develop::Params(edit.tool, edit.params)))
        return input;
    // Skin found nowhere: the picture as it was, without the chain or a copy.
    if (edit.tool == "skin") {
        auto retouched = retouch_skin(encoder, input, edit.params, assets);
        if (!retouched) return input;
        // Input is only lent to the retouch above and moved here, after the empty case has been
        // ruled out.
        return mix_mask(encoder, std::move(input), std::move(*retouched), edit, assets);
    }
    // No light that makes a star: the picture as it was, without a copy.
    if (edit.tool == "starlight") {
        // Handled apart from the general call below, where an empty result means "not a creative
        // tool" and falls through to the table. Here it means that nothing changes.
        auto lit = apply_creative(encoder, input, edit, assets);
        if (!lit) return input;
        return mix_mask(encoder, std::move(input), std::move(*lit), edit, assets);
    }
    if (auto created = apply_creative(encoder, input, edit, assets))
        return mix_mask(encoder, std::move(input), std::move(*created), edit, assets);

    if (const develop::Tool* tool = develop::find(edit.tool))
        return develop::run_tool(*this, encoder, std::move(input), edit, *tool, assets, frame);

    // A tool without a pass of its own: its edit is the input mixed through the mask.
    RenderTarget out = target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    // The copy still carries the tool's own uniforms, though the pass source is the plain copy
    // shader.
    run_pass(encoder, "copy", shaders::copy(), out, input, nullptr, nullptr, nullptr,
             PassUniforms::for_tool(edit.tool, edit.params, input.width, input.height));
    return mix_mask(encoder, std::move(input), std::move(out), edit, assets);
}

RenderTarget Engine::apply_edits(gpu::CommandEncoder& encoder, RenderTarget input, std::span<const Edit> edits,
                                 const GpuAssetCache& assets, const RenderFrame& frame) {
    // Without a tail the last run is drawn, so the returned picture holds the whole list.
    return apply_edits(encoder, std::move(input), edits, assets, frame, nullptr);
}

// With a tail, a run still pending at the end of the list is handed over undrawn, and the returned
// picture is the one before that run. The caller must then draw it, or give its textures back with
// recycle_run. The tail is left untouched when nothing is pending.
RenderTarget Engine::apply_edits(gpu::CommandEncoder& encoder, RenderTarget input, std::span<const Edit> edits,
                                 const GpuAssetCache& assets, const RenderFrame& frame, PixelRun* tail) {
    // Holds pointers into the caller's edits, which must stay in place until the run is flushed.
    std::vector<const Edit*> run;
    std::vector<const develop::Tool*> run_tools;
    // The run's uniform blocks, and the textures of its leading tool: its tools' prepare makes them
    // of the run's input.
    const auto pixel_run = [&] {
        PixelRun out;
        out.functions = develop::fused_functions(run_tools);
        for (std::size_t i = 0; i < run.size(); ++i) {
            const develop::Tool& tool = *run_tools[i];
            const develop::Params params(tool.spec, run[i]->params);
            PassUniforms u = PassUniforms::for_tool(tool.id, run[i]->params, input.width, input.height);
            develop::AuxTextures aux;
            // Prepare sees the picture at the start of the run, not the result of the tools before
            // it. This is why a tool with textures has to lead.
            if (tool.prepare) tool.prepare(*this, encoder, input, params, assets, frame, u, aux);
            for (std::size_t k = 0; k < aux.slots.size(); ++k) {
                // A texture is kept just for a tool that declares pixel_aux, and as far as out.aux
                // has room. The flag is set to 1 for kept textures alone, so a shader does not
                // read a slot that was not bound.
                const bool kept = tool.pixel_aux && k < out.aux.size();
                u.flags[develop::kAuxFlagLane[k]] = kept && aux.slots[k] ? 1.0f : 0.0f;
                if (kept) {
                    out.aux[k] = std::move(aux.slots[k]);
                    out.pooled[k] = aux.pooled[k];
                } else if (aux.slots[k] && aux.pooled[k]) {
                    // Textures that do not travel with the run go back to the pool at once; those
                    // not marked as pooled are left to their own destructor.
                    recycle(std::move(*aux.slots[k]));
                }
            }
            out.blocks.push_back(u);
            out.label.append(i == 0 ? "" : "+").append(tool.label);
            out.calls.emplace_back(tool.pixel);
        }
        return out;
    };
    const auto flush = [&] {
        // A lone edit gets no joined shader: it takes the normal path and its own cached pipeline.
        if (run.size() == 1) input = apply_edit(encoder, std::move(input), *run.front(), assets, frame);
        if (run.size() > 1) {
            PixelRun r = pixel_run();
            input = draw_pixel_run(encoder, std::move(input), r);
        }
        run.clear();
        run_tools.clear();
    };
    for (const Edit& edit : edits) {
        // Skipped without a flush, so a disabled or neutral edit between two joinable ones does
        // not split their run.
        if (!edit.enabled || tools::is_neutral(edit.tool, edit.params)) continue;
        const develop::Tool* tool = develop::find(edit.tool);
        if (tool && tool->idle && tool->idle(develop::Params(tool->spec, edit.params))) continue;
        if (tool && develop::fusable(*tool, edit)) {
            // A tool's function and names are defined once in a pass; a tool with textures leads.
            if (run.size() == kFusedBlocks || tool->pixel_aux ||
                std::find(run_tools.begin(), run_tools.end(), tool) != run_tools.end())
                flush();
            // For tools A, B, A the second A has just flushed A and B as one pass, and now starts
            // a new run. A tool with textures likewise lands at position 0 and may be followed by
            // tools without them.
            run.push_back(&edit);
            run_tools.push_back(tool);
            continue;
        }
        // Earlier edits must be in the picture before one that cannot join reads it.
        flush();
        input = apply_edit(encoder, std::move(input), edit, assets, frame);
    }
    if (tail && !run.empty()) {
        *tail = pixel_run();
        return input;
    }
    flush();
    return input;
}

// Builds the main function around the run's calls. The run must hold at least one block, since its
// first one also fills the ordinary uniforms.
RenderTarget Engine::draw_pixel_run(gpu::CommandEncoder& encoder, RenderTarget input, PixelRun& run) {
    std::string source = run.functions;
    source.append("vec4 fs_main(VsOut v) {\n    vec4 c = texture(t_src, v.uv);\n");
    // Each call takes the colour left by the one before, so calls f and g yield g(f(c)). Their
    // order is the order of the edits.
    for (const std::string& call : run.calls) source.append("    c = ").append(call).append("(c, v.uv);\n");
    source.append("    return c;\n}\n");
    RenderTarget out = target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    const auto aux = [&](std::size_t k) { return run.aux[k] ? &*run.aux[k] : nullptr; };
    // The label lists the tools in order, which keeps different combinations apart in the pipeline
    // cache.
    run_fused_pass(encoder, "fused:" + run.label, source, out, input, aux(0), aux(1), run.blocks.front(), run.blocks);
    recycle_run(run);
    recycle(std::move(input));
    return out;
}

void Engine::recycle_run(PixelRun& run) {
    for (std::size_t k = 0; k < run.aux.size(); ++k) {
        if (run.aux[k] && run.pooled[k]) recycle(std::move(*run.aux[k]));
        // Emptying the slot makes a second call on the same run harmless and drops textures that
        // are not from the pool.
        run.aux[k].reset();
    }
}

RenderTarget develop::run_tool(Engine& engine, gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                               const Tool& tool, const GpuAssetCache& assets, const RenderFrame& frame) {
    const Params params(tool.spec, edit.params);
    // Checked here as well as in apply_edits, because apply_edit can be called directly.
    if (tool.idle && tool.idle(params)) return input;

    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    PassUniforms u = PassUniforms::for_tool(edit.tool, edit.params, w, h);
    if (tool.chain) {
        RenderTarget out = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
        Scratch scratch;
        // The chain draws into out itself and leaves its working targets in scratch. False means
        // the picture is unchanged, so out is given back unused and the mask is not mixed.
        const bool wrote = tool.chain(engine, encoder, input, params, assets, frame, u, out, scratch);
        // Back before the mask mix, so its passes can reuse them.
        for (RenderTarget& t : scratch) engine.recycle(std::move(t));
        if (!wrote) {
            engine.recycle(std::move(out));
            return input;
        }
        return engine.mix_mask(encoder, std::move(input), std::move(out), edit, assets);
    }

    AuxTextures aux;
    if (tool.prepare) tool.prepare(engine, encoder, input, params, assets, frame, u, aux);
    // Taken once the textures are made, so it is not held beside their working targets.
    RenderTarget out = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
    const auto bound = [&](std::size_t i) { return aux.slots[i] ? &*aux.slots[i] : nullptr; };
    // Set after prepare, which fills the slots, and therefore replaces whatever prepare left in
    // these flag lanes.
    for (std::size_t i = 0; i < aux.slots.size(); ++i) u.flags[kAuxFlagLane[i]] = bound(i) ? 1.0f : 0.0f;
    const ToolPass pass = tool_pass(tool.id);
    engine.run_pass(encoder, pass.label, pass.source, out, input, bound(0), bound(1), bound(2), u);
    for (std::size_t i = 0; i < aux.slots.size(); ++i)
        if (aux.slots[i] && aux.pooled[i]) engine.recycle(std::move(*aux.slots[i]));
    // Runs after the aux textures are back in the pool, so the mask passes can take them again.
    return engine.mix_mask(encoder, std::move(input), std::move(out), edit, assets);
}

}  // namespace vantorel::engine
