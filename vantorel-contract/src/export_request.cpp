#include "vantorel/contract/export_request.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vantorel/contract/text.hpp"

namespace vantorel {

namespace {

constexpr ExportOptionName kNames[] = {
    {"format", "--format"}, {"space", "--space"}, {"quality", "--quality"}, {"long_edge", "--long"}, {"bits", "--bits"},
};
enum Option { kFormat, kSpace, kQuality, kLongEdge, kBits };

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// The largest number the command line takes for each option (quality and bits are 8-bit fields).
constexpr std::uint64_t kTypedMax[] = {0, 0, 255, kU32Max, 255};

// Where the roads differ.
struct RoadRules {
    std::string_view unknown_format;  // "{}": the name as given
    std::string_view unknown_space;
    bool typed;       // numbers are typed whole numbers up to kTypedMax; one that does not read is "bad <flag>"
    bool exact_bits;  // a depth the format does not take is "bad --bits"; else the format's first
    std::uint64_t bits_cap;  // a larger asked depth counts as this one
};
constexpr RoadRules kRoads[] = {
    {"unsupported format {}", "unknown color space {} (srgb, p3, adobergb, prophoto, rec2020)", true, true,
     kTypedMax[kBits]},
    {"Format \"{}\" is not supported.", "Color space \"{}\" is not supported.", false, false, 32},
};

struct Reader {
    const json::Object* request;
    const RoadRules& road;

    const json::Value* member(Option o) const { return request ? request->find(kNames[o].member) : nullptr; }
    const std::string* text(Option o) const {
        const json::Value* v = member(o);
        return v ? v->as_string() : nullptr;
    }
    // A typed whole number up to `max`, or an agent's JSON integer of 0 or more (any other value absent).
    std::expected<std::optional<std::uint64_t>, std::string> whole(Option o) const {
        if (road.typed) {
            const std::string* typed = text(o);
            if (typed == nullptr) return std::nullopt;
            auto n = parse_whole(*typed, kTypedMax[o]);
            if (!n) return std::unexpected(fmt::format("bad {}", kNames[o].flag));
            return n;
        }
        const json::Value* v = member(o);
        const json::Number* n = v ? v->as_number() : nullptr;
        if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
        return n->as_u64();
    }
    // A typed whole number, or an agent's number of any kind.
    std::expected<std::optional<double>, std::string> number(Option o) const {
        if (road.typed) {
            auto n = whole(o);
            if (!n) return std::unexpected(n.error());
            if (!*n) return std::nullopt;
            return static_cast<double>(**n);
        }
        const json::Value* v = member(o);
        const json::Number* n = v ? v->as_number() : nullptr;
        if (n == nullptr) return std::nullopt;
        return n->to_f64();
    }
};

// The depth without an asked one: the command line gives TIFF and PSD 16 bits and keeps the default
// elsewhere; agents get the format's first depth.
std::uint8_t unasked_bits(ExportFormat format, const RoadRules& road) {
    if (!road.typed) return allowed_bits(format).front();
    return format == ExportFormat::Tiff || format == ExportFormat::Psd ? 16 : ExportOptions().bits;
}

}  // namespace

std::span<const ExportOptionName> export_option_names() { return kNames; }

json::Object command_line_export_request(std::span<const std::string> args, std::string_view fallback_format) {
    json::Object request;
    for (const ExportOptionName& name : kNames)
        if (auto value = option_value(args, name.flag)) request.insert_or_assign(std::string(name.member), *value);
    if (!request.contains("format")) request.insert_or_assign("format", fallback_format);
    return request;
}

std::expected<ExportOptions, std::string> read_export_request(const json::Value& request, ExportRoad road) {
    const RoadRules& rules = kRoads[static_cast<int>(road)];
    const Reader in{request.as_object(), rules};
    ExportOptions o;
    if (const std::string* name = in.text(kFormat)) {
        auto format = parse_export_format(*name);
        if (!format) return std::unexpected(fmt::format(fmt::runtime(rules.unknown_format), *name));
        o.format = *format;
    }
    if (const std::string* name = in.text(kSpace)) {
        auto space = parse_color_space(*name);
        if (!space) return std::unexpected(fmt::format(fmt::runtime(rules.unknown_space), *name));
        o.space = *space;
    }
    auto quality = in.number(kQuality);
    if (!quality) return std::unexpected(quality.error());
    if (*quality) o.quality = static_cast<std::uint8_t>(std::trunc(std::clamp<double>(**quality, kExportQualityMin, kExportQualityMax)));
    auto edge = in.whole(kLongEdge);
    if (!edge) return std::unexpected(edge.error());
    if (*edge) o.max_edge = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(**edge, kExportLongEdgeMin, kU32Max));
    auto bits = in.whole(kBits);
    if (!bits) return std::unexpected(bits.error());
    const auto allowed = allowed_bits(o.format);
    if (!*bits) {
        o.bits = unasked_bits(o.format, rules);
    } else if (const auto asked = std::min(**bits, rules.bits_cap); std::ranges::find(allowed, asked) != allowed.end()) {
        o.bits = static_cast<std::uint8_t>(asked);
    } else if (rules.exact_bits) {
        return std::unexpected(fmt::format("bad {}", kNames[kBits].flag));
    } else {
        o.bits = allowed.front();
    }
    return o;
}

}  // namespace vantorel
