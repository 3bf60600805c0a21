// Recipe upkeep: reading stored text, upgrading and cleaning, the edited test, new edits and ids.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "vantorel/contract/log.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/temperature.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel {

namespace {

// One counter for the whole process, shared by fresh_id and note_id. It starts at 1, so the first
// id drawn from an untouched counter is "n000001".
std::atomic<std::uint64_t>& id_counter() {
    static std::atomic<std::uint64_t> counter{1};
    return counter;
}

// Within [lo, hi]; a value that is not finite becomes `neutral`.
float clamp_finite(float v, float lo, float hi, float neutral) {
    // Must come before the clamp, which would let NaN through. Infinity also becomes neutral
    // rather than the nearest limit: with [-45, 45] and neutral 0 it gives 0, not 45.
    if (!std::isfinite(v)) return neutral;
    return std::clamp(v, lo, hi);
}

float finite_or(float v, float neutral) { return std::isfinite(v) ? v : neutral; }

void make_finite(std::span<float> values, float neutral) {
    for (float& v : values) v = finite_or(v, neutral);
}

// One overload per kind of shape; std::visit does not compile if an alternative has none. Values
// are made finite but not limited to a range.
void sanitize_shape(MaskShape& shape) {
    struct Visit {
        void operator()(MaskShape::Brush& s) {
            for (Stroke& stroke : s.strokes) {
                for (auto& point : stroke.points) make_finite(point, 0);
                stroke.size = finite_or(stroke.size, 0);
                stroke.softness = finite_or(stroke.softness, 0);
                stroke.flow = finite_or(stroke.flow, 0);
            }
        }
        void operator()(MaskShape::Linear& s) {
            make_finite(s.from, 0);
            make_finite(s.to, 0);
        }
        void operator()(MaskShape::Radial& s) {
            // A lost centre coordinate falls back to 0.5, unlike the other coordinates here, which
            // fall back to 0.
            make_finite(s.center, 0.5f);
            make_finite(s.radius, 0);
            s.angle = finite_or(s.angle, 0);
            s.feather = finite_or(s.feather, 0);
        }
        void operator()(MaskShape::Color& s) {
            make_finite(s.color, 0);
            s.range = finite_or(s.range, 0);
            s.softness = finite_or(s.softness, 0);
        }
        void operator()(MaskShape::Luma& s) {
            // The fallbacks differ so that losing both ends opens the span to 0 to 100 instead of
            // collapsing it to a point.
            s.low = finite_or(s.low, 0);
            s.high = finite_or(s.high, 100);
            s.softness = finite_or(s.softness, 0);
        }
        void operator()(MaskShape::Depth& s) {
            s.near = finite_or(s.near, 0);
            s.far = finite_or(s.far, 100);
            s.softness = finite_or(s.softness, 0);
        }
        // Has nothing to repair, but std::visit still needs the overload.
        void operator()(MaskShape::Ai&) {}
        void operator()(MaskShape::Object& s) {
            for (ClickPoint& p : s.points) {
                p.x = finite_or(p.x, 0);
                p.y = finite_or(p.y, 0);
            }
        }
    };
    std::visit(Visit{}, shape.shape);
}

// Numbers of a mask made finite with the values of a new mask and node.
void sanitize_mask(std::optional<Mask>& mask) {
    if (!mask) return;
    mask->feather = finite_or(mask->feather, 0);
    mask->shift = finite_or(mask->shift, 0);
    mask->density = finite_or(mask->density, 100);
    for (MaskNode& node : mask->nodes) {
        node.opacity = finite_or(node.opacity, 100);
        sanitize_shape(node.shape);
        // Raises the id counter past stored ids, so that ids drawn later do not repeat them.
        note_id(node.id);
    }
}

// Edits of tools the table does not know are removed; the others get canonical parameters.
void sanitize_edits(std::vector<Edit>& edits) {
    // Runs first, so that clamp_params below is called only for tools the table knows.
    std::erase_if(edits, [](const Edit& e) { return tools::find(e.tool) == nullptr; });
    for (Edit& e : edits) {
        e.params = tools::clamp_params(e.tool, e.params);
        sanitize_mask(e.mask);
        note_id(e.id);
    }
}

void sanitize_geometry(Geometry& g) {
    auto& c = g.crop;
    // Sizes before positions, because the upper limit of a position is 1 minus the size. A crop of
    // {0.8, 0, 0.5, 1} keeps its width of 0.5 and has its left edge moved to 0.5, so it ends at 1.
    c[2] = clamp_finite(c[2], 0.01f, 1.0f, 1.0f);
    c[3] = clamp_finite(c[3], 0.01f, 1.0f, 1.0f);
    c[0] = clamp_finite(c[0], 0.0f, 1.0f - c[2], 0.0f);
    c[1] = clamp_finite(c[1], 0.0f, 1.0f - c[3], 0.0f);
    // Keeps the remainder of a division by four, so 5 quarter turns become 1.
    g.quarter &= 3;
    g.angle = clamp_finite(g.angle, -45, 45, 0);
    g.vertical = clamp_finite(g.vertical, -100, 100, 0);
    g.horizontal = clamp_finite(g.horizontal, -100, 100, 0);
    g.scaleX = clamp_finite(g.scaleX, -100, 100, 0);
}

bool mask_uses_id(const std::optional<Mask>& mask, std::string_view id) {
    return mask && std::ranges::any_of(mask->nodes, [&](const MaskNode& n) { return n.id == id; });
}

// Edits and mask nodes count as one pool of ids, so a node's id blocks the same id for an edit.
bool edits_use_id(const std::vector<Edit>& edits, std::string_view id) {
    return std::ranges::any_of(edits, [&](const Edit& e) { return e.id == id || mask_uses_id(e.mask, id); });
}

}  // namespace

// Relaxed order is enough, since the atomic increment alone gives each caller a different number.
// Six hex digits are the minimum width: 255 gives "n0000ff", and larger numbers simply get longer.
std::string fresh_id() {
    std::uint64_t value = id_counter().fetch_add(1, std::memory_order_relaxed);
    return fmt::format("n{:06x}", value);
}

// Each pass draws a new number, so the loop ends once the counter has passed the ids the recipe
// holds.
std::string fresh_id(const Recipe& recipe) {
    for (;;) {
        std::string id = fresh_id();
        if (!recipe.uses_id(id)) return id;
    }
}

// Moves the counter past an id written in the style of fresh_id and ignores other ids. "n00001f"
// is 31, so the counter becomes at least 32. The length limit allows 16 hex digits, which is what
// 64 bits can hold.
void note_id(std::string_view id) {
    if (id.size() < 2 || id.size() > 17 || id.front() != 'n') return;
    auto digits = id.substr(1);
    // from_chars accepts upper case and stops quietly at the first foreign character, so the whole
    // tail is checked beforehand.
    if (!std::ranges::all_of(digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return;
    std::uint64_t value = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value, 16).ec != std::errc()) return;
    // Adding 1 would wrap the counter around to 0.
    if (value == UINT64_MAX) return;
    auto& counter = id_counter();
    std::uint64_t current = counter.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, and the loop ends as soon as the counter is above
    // `value`, whichever thread raised it. The counter is never lowered.
    while (current <= value && !counter.compare_exchange_weak(current, value + 1, std::memory_order_relaxed)) {
    }
}

// The id is new to the counter but is not compared with any recipe; the overload below does that.
Edit Edit::new_(std::string_view tool, json::Object params) {
    Edit e;
    e.id = fresh_id();
    e.tool = std::string(tool);
    e.params = tools::clamp_params(tool, params);
    return e;
}

Edit Edit::new_(std::string_view tool, json::Object params, const Recipe& into) {
    Edit e = new_(tool, std::move(params));
    if (into.uses_id(e.id)) e.id = fresh_id(into);
    return e;
}

// Image layers start at half scale and other kinds at full scale. Fields not set here keep the
// defaults of Layer.
Layer Layer::new_(LayerKind kind, std::string name, std::optional<std::string> asset) {
    Layer l;
    l.id = fresh_id();
    l.name = std::move(name);
    l.kind = kind;
    l.asset = std::move(asset);
    l.scale = kind == LayerKind::Image ? 0.5f : 1.0f;
    return l;
}

// The name is the file name without its extension, or "Picture" if that is empty or not valid
// UTF-8. The path kept as the asset goes through utf8_lossy, so it may differ from the real path
// when that is not valid UTF-8.
Layer Layer::from_picture_file(const std::filesystem::path& path) {
    const std::string stem = path.has_filename() ? path.stem().string() : std::string();
    std::string name = !stem.empty() && is_valid_utf8(stem) ? stem : std::string("Picture");
    return new_(LayerKind::Image, std::move(name), utf8_lossy(path.string()));
}

// Rewrites only a numeric "temp" of the "balance" tool. The result is limited to -100 to 100 and
// rounded to two decimals, so 12.3456 becomes 12.35.
void Edit::migrate_v1() {
    if (tool != "balance") return;
    json::Value* temp = params.find("temp");
    if (!temp || !temp->as_number()) return;
    double c = temperature_from_shift(temp->as_number()->to_f64() * 1.5);
    c = std::round(std::clamp(c, -100.0, 100.0) * 100) / 100;
    *temp = std::isfinite(c) ? json::Value(c) : json::Value();
}

Recipe Recipe::sanitize(Recipe r) {
    // Migration comes before clamping, so that clamp_params sees converted values. Setting the
    // version afterwards keeps a second pass from converting the same temperature again.
    if (r.version <= 1) {
        for (Edit& e : r.edits) e.migrate_v1();
        for (Layer& l : r.layers)
            for (Edit& e : l.edits) e.migrate_v1();
    }
    r.version = kCurrentVersion;
    sanitize_edits(r.edits);
    for (Layer& l : r.layers) {
        sanitize_edits(l.edits);
        l.opacity = clamp_finite(l.opacity, 0, 100, 100);
        l.scale = clamp_finite(l.scale, 0.01f, 20, 1);
        l.rotate = clamp_finite(l.rotate, -180, 180, 0);
        l.x = finite_or(l.x, 0.5f);
        l.y = finite_or(l.y, 0.5f);
        sanitize_mask(l.mask);
    }
    sanitize_geometry(r.geometry);
    return r;
}

// Never fails: unreadable text gives a default recipe. Empty or blank text does so silently, while
// anything else is logged as a warning.
Recipe Recipe::from_json(std::string_view text) {
    auto read = read_json(text);
    if (!read) {
        if (text.find_first_not_of(" \t\n\r") != std::string_view::npos)
            log::get("vantorel_contract::recipe")->warn("stored recipe does not read ({}); using the default recipe",
                                                        read.error().text());
        return Recipe();
    }
    return sanitize(std::move(*read));
}

// Presence is what counts, so a disabled edit or a hidden layer still makes the recipe edited. The
// version and profileName are not considered.
bool Recipe::is_edited() const {
    const Geometry& g = geometry;
    const Geometry d;
    bool geometry_changed = g.crop != d.crop || g.angle != 0 || g.vertical != 0 || g.horizontal != 0 ||
                            g.scaleX != 0 || g.quarter != 0 || g.flipX || g.flipY || g.aspect != d.aspect;
    return !edits.empty() || !layers.empty() || profile != Profile::Standard || profileAsset || geometry_changed;
}

// Searches edits, their mask nodes and those of layers, but does not compare the ids of the layers
// themselves.
bool Recipe::uses_id(std::string_view id) const {
    return edits_use_id(edits, id) || std::ranges::any_of(layers, [&](const Layer& l) {
               return edits_use_id(l.edits, id) || mask_uses_id(l.mask, id);
           });
}

namespace {

// The pointer leads into the mask's vector, so adding or removing nodes can invalidate it.
MaskNode* node_in(std::optional<Mask>& mask, std::string_view id) {
    if (!mask) return nullptr;
    auto it = std::ranges::find(mask->nodes, id, &MaskNode::id);
    return it == mask->nodes.end() ? nullptr : &*it;
}

MaskNode* node_in(std::vector<Edit>& edits, std::string_view id) {
    for (Edit& e : edits)
        if (MaskNode* n = node_in(e.mask, id)) return n;
    return nullptr;
}

}  // namespace

// With a repeated id the order decides: the recipe's own edits first, then the masks of all
// layers, then the edits inside layers.
MaskNode* Recipe::find_mask_node(std::string_view id) {
    if (MaskNode* n = node_in(edits, id)) return n;
    for (Layer& l : layers)
        if (MaskNode* n = node_in(l.mask, id)) return n;
    for (Layer& l : layers)
        if (MaskNode* n = node_in(l.edits, id)) return n;
    return nullptr;
}

namespace {

// The owner lookup of both constnesses.
template <class R>
auto slot_of(R& recipe, const MaskTarget& target) -> decltype(&recipe.edits.front().mask) {
    // Layer targets are matched only against layers and other targets only against edits, so equal
    // ids of the two do not mix.
    if (target.kind == MaskTarget::Kind::Layer) {
        auto it = std::ranges::find(recipe.layers, target.id, &Layer::id);
        return it == recipe.layers.end() ? nullptr : &it->mask;
    }
    // The recipe's own edits are tried before those inside layers.
    if (auto it = std::ranges::find(recipe.edits, target.id, &Edit::id); it != recipe.edits.end()) return &it->mask;
    for (auto& l : recipe.layers)
        if (auto it = std::ranges::find(l.edits, target.id, &Edit::id); it != l.edits.end()) return &it->mask;
    return nullptr;
}

}  // namespace

// Null means that no owner has this id. An owner without a mask gives a pointer to an empty
// optional, which the caller can fill.
std::optional<Mask>* Recipe::mask_slot(const MaskTarget& target) { return slot_of(*this, target); }

// Folds both cases, no owner and an owner without a mask, into null.
const Mask* Recipe::mask_of(const MaskTarget& target) const {
    const std::optional<Mask>* slot = slot_of(*this, target);
    return slot && *slot ? &**slot : nullptr;
}

}  // namespace vantorel
