#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

// The develop tools that have a file of their own: each gives its case of the tool uniforms, a test
// for params that do nothing, and either the auxiliary textures of its single pass or a chain of
// passes ending in that pass.
namespace vantorel::engine::develop {

// An edit's params read against its tool's row of the tool table. A key that is missing or of
// another kind takes the row's default; a key the row lacks (or an id without a row) takes 0,
// the empty text or false.
class Params {
public:
    Params(const ToolSpec* spec, const json::Object& values) : spec_(spec), values_(values) {}
    Params(std::string_view tool, const json::Object& values) : Params(tools::find(tool), values) {}
    // It keeps a reference to the values.
    Params(const ToolSpec*, json::Object&&) = delete;
    Params(std::string_view, json::Object&&) = delete;

    // A number rounded to the nearest 32-bit float, as `param_f32`.
    float number(std::string_view key) const;
    // A text; a Custom row's default counts as empty.
    std::string_view text(std::string_view key) const;
    bool toggle(std::string_view key) const;
    // The place of the text among a Choice row's options; the default's place for any other value.
    std::size_t choice(std::string_view key) const;

    const json::Object& values() const { return values_; }

private:
    const ToolParam* row(std::string_view key) const { return spec_ ? spec_->param(key) : nullptr; }

    const ToolSpec* spec_;
    const json::Object& values_;
};

// One name a tool's shader reads from its block: `lanes` lanes of row p<row> from lane `first`,
// filled by the tool's C++ case or, for a slot with a key, by `fill` with the number under the
// key divided by `per`. The tool's pass source gets `#define NAME u.pR.<lanes>` in front, so the
// layout is written only here.
struct Slot {
    std::string_view name;
    std::uint8_t row = 0;  // 0 .. 6 for p0 .. p6
    std::uint8_t first = 0;
    std::uint8_t lanes = 1;
    std::string_view key = {};
    float per = 1.0f;
};

// A one-lane slot holding a param: the number itself, or as a fraction of 100.
constexpr Slot number_slot(std::string_view name, std::uint8_t row, std::uint8_t lane, std::string_view key) {
    return {name, row, lane, 1, key, 1.0f};
}
constexpr Slot percent_slot(std::string_view name, std::uint8_t row, std::uint8_t lane, std::string_view key) {
    return {name, row, lane, 1, key, 100.0f};
}

// Lane `i` of the slot in the block.
float& at(PassUniforms& u, const Slot& slot, std::size_t i = 0);
// Every slot with a key set from the params.
void fill(const Params& params, PassUniforms& u, std::span<const Slot> slots);

// The textures a tool's pass samples as t_aux1..3. Pooled ones go back to the engine's pool after
// the pass; the others are released. The pass reads HAS_AUX1..3 for which are bound.
struct AuxTextures {
    std::array<std::optional<RenderTarget>, 3> slots;
    std::array<bool, 3> pooled{true, true, true};
};

// The flags lane that tells a tool's pass whether t_aux1..3 is bound (HAS_AUX1..3).
inline constexpr std::array<std::size_t, 3> kAuxFlagLane{2, 3, 1};

// Targets a chain made on its way, recycled by the frame in this order once the chain is done.
using Scratch = std::vector<RenderTarget>;

struct Tool {
    using Uniforms = void (*)(const Params& params, PassUniforms& u);
    using Idle = bool (*)(const Params& params);
    using Prepare = void (*)(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                             const Params& params, const GpuAssetCache& assets, const RenderFrame& frame,
                             PassUniforms& u, AuxTextures& aux);
    // Writes the edit's result into `out` and answers true, or answers false to leave the picture
    // as it was (a plane it needs is missing). Every target it takes from the pool goes to
    // `scratch`; textures of the cache are only borrowed.
    using Chain = bool (*)(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                           const Params& params, const GpuAssetCache& assets, const RenderFrame& frame,
                           const PassUniforms& u, const RenderTarget& out, Scratch& scratch);

    Tool(std::string_view id, std::string_view label, std::string_view shader, std::span<const Slot> slots,
         Uniforms uniforms, Prepare prepare, Idle idle = nullptr, Chain chain = nullptr,
         std::span<const std::string_view> inner = {}, std::string_view pixel = {}, Idle reads_around = nullptr,
         bool pixel_aux = false)
        : id(id), label(label), shader(shader), slots(slots), uniforms(uniforms), prepare(prepare), idle(idle),
          chain(chain), inner(inner), pixel(pixel), reads_around(reads_around), pixel_aux(pixel_aux),
          spec(tools::find(id)) {}

    std::string_view id;
    std::string_view label;   // of its single pass, or of its chain's last pass
    std::string_view shader;  // that pass's source under shaders/
    std::span<const Slot> slots;
    // Its case of `PassUniforms::for_tool` after the shared frame; null: the default case.
    Uniforms uniforms;
    // Makes the single pass's auxiliary textures and amends the block; null: none.
    Prepare prepare;
    // True for params with which the edit changes nothing: no pass runs and the mask is not
    // applied. Null: every edit the tool table does not call neutral does something.
    Idle idle;
    // Its passes in place of `prepare` and the single pass; null: the single pass.
    Chain chain;
    // The sources of the chain's other passes under shaders/ that read the slots' names, each
    // joined to them by `pass_source` as the last pass is.
    std::span<const std::string_view> inner;
    // The GLSL function `vec4 <pixel>(vec4 s, vec2 uv)` of its shader that gives the pass's colour
    // at uv from the source's colour s there, when the pass reads nothing else of the source (its
    // fs_main is left out where FUSED is defined); empty: none, the pass always runs alone.
    std::string_view pixel;
    // True for params with which the pass reads more than its pixel (a statistic of the picture
    // made by `prepare`); null: never.
    Idle reads_around;
    // The function also samples the textures its `prepare` makes (t_aux1 and t_aux2, anywhere):
    // the tool leads its run of per-pixel edits, so those are made of the run's input. Else
    // `prepare` must add no texture.
    bool pixel_aux;
    const ToolSpec* spec;  // its row of the tool table
};

// Applies the edit with that tool: the idle test, then the chain or the single pass into a new
// target, then the mix through the edit's mask. Takes the input; returns it untouched when the
// edit does nothing, and gives every other target it took back to the pool.
RenderTarget run_tool(Engine& engine, gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                      const Tool& tool, const GpuAssetCache& assets, const RenderFrame& frame);

// The pass source under shaders/ (or several joined by "+") with the slots' names in front; empty
// where a file is missing.
std::string pass_source(std::string_view shader, std::span<const Slot> slots);

// A second handle on a texture the tool does not own (an asset or a plane of the cache), for a
// slot that is not pooled.
inline RenderTarget borrowed(const RenderTarget& t) { return {t.texture, t.view, t.width, t.height, t.format}; }

// The long side of a target in pixels, which the chains' radii are fractions of.
inline float long_side(const RenderTarget& t) { return static_cast<float>(std::max(t.width, t.height)); }

// The GLSL names of the slots and of HAS_AUX1..3, one `#define` a line.
std::string slot_defines(std::span<const Slot> slots);
// The slots' names as rows of the fused block (row r at fu.q[first_row + r]), and `#undef`s of them.
std::string fused_slot_defines(std::span<const Slot> slots, std::size_t first_row);
std::string slot_undefines(std::span<const Slot> slots);
// HAS_AUX1..3 redefined as the lanes of row `row` of the fused block that run_tool's flags use,
// or as false without a row.
std::string fused_aux_defines(std::optional<std::size_t> row);

// Whether the edit can be drawn by its tool's per-pixel function inside a fused pass.
bool fusable(const Tool& tool, const Edit& edit);
// The tools' per-pixel functions with the names each reads from its block of a fused pass (the
// uniform block `fu`; HAS_AUX1..3 false), for a pass that calls them.
std::string fused_functions(std::span<const Tool* const> tools);

// The blur a tool's chain gets: the wide one for "highkey", the plain one otherwise.
RenderTarget blur_for_tool(Engine& engine, std::string_view tool, gpu::CommandEncoder& encoder, const RenderTarget& src,
                           float sigma);

extern const Tool kLight;
extern const Tool kBalance;
extern const Tool kCurves;
extern const Tool kColor;
extern const Tool kHsl;
extern const Tool kGrade;
extern const Tool kToning;
extern const Tool kBw;
extern const Tool kHarmony;
extern const Tool kVignette;
extern const Tool kMatte;
extern const Tool kGrain;
extern const Tool kLut;
extern const Tool kOverlay;
extern const Tool kSupercontrast;
extern const Tool kStructure;
extern const Tool kSharpen;
extern const Tool kEnhance;
extern const Tool kDramatic;
extern const Tool kDodgeburn;
extern const Tool kRawdetail;
extern const Tool kDenoise;
extern const Tool kLens;
extern const Tool kHighkey;
extern const Tool kFoliage;
extern const Tool kDepthlight;
extern const Tool kNeon;
extern const Tool kErase;
extern const Tool kRestore;
extern const Tool kAiDenoise;
extern const Tool kAiSharpen;
extern const Tool kSky;
extern const Tool kFog;
extern const Tool kRelight;
extern const Tool kWater;
extern const Tool kGolden;
extern const Tool kDehaze;
extern const Tool kSunrays;
extern const Tool kTwilight;
extern const Tool kStudio;
extern const Tool kBackground;
extern const Tool kBokeh;

// The tool of that id, or null.
const Tool* find(std::string_view id);
// Every tool with a file of its own.
std::span<const Tool* const> all();

}  // namespace vantorel::engine::develop
