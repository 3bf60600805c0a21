#include "vantorel/ui/views/edit/auto_tone.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/assist/coach_steps.hpp"

namespace vantorel::ui::views::auto_tone {

namespace {

// sRGB transfer functions (IEC 61966-2-1).
double dec(double v) { return v <= 0.04045 ? std::max(v, 0.0) / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double enc(double y) { return y <= 0.0031308 ? std::max(y, 0.0) * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055; }
double lim(double v) { return std::clamp(v, 0.0001, 0.995); }

// The display curve of scene-referred sources and its inverse.
constexpr double kCurveK = 0.38130880937485195;
constexpr double kCurveC = 1.381308809374852;
double fwd(double x) {
    const double p = std::pow(x, 1.35);
    return kCurveC * p / (p + kCurveK);
}
double inv(double l) { return std::pow(kCurveK * l / (kCurveC - l), 0.7407407407407407); }

// The display value a pixel of linear display value `l` takes after `u` EV more exposure.
double predict(double l, double u, bool hdr) { return hdr ? enc(fwd(std::exp2(u) * inv(l))) : enc(std::exp2(u) * l); }

double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return (3 - 2 * x) * x * x;
}

// The cube root of a non-negative value (0 for anything else) to within a few units in the last
// place: an exponent-third first guess refined by three Halley steps, cheaper than std::cbrt.
double cube_root(double x) {
    if (!(x > 0)) return 0;
    double y = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) / 3 + 0x2A9F7893782DA1CEull);
    for (int i = 0; i < 3; ++i) {
        const double y3 = y * y * y;
        y *= (y3 + 2 * x) / (2 * y3 + x);
    }
    return y;
}

// A plan value: a negative zero is written as 0.
json::Value plan_number(double v) { return v == 0 ? json::Value(0.0) : json::Value(v); }

const std::array<double, 256>& decoded_bytes() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = dec(static_cast<double>(i) / 255);
        return t;
    }();
    return table;
}

// What one run of pixels gives; runs are joined in order, so the sums do not depend on threads.
// The luminances are kept linear: the display encoding keeps their order, so a percentile of the
// encoded values is the encoding of the linear percentile, and only those seven are encoded.
struct Partial {
    std::vector<double> luminances;
    std::size_t clipped = 0;
    std::size_t dark = 0;
    double chroma = 0;
};

// Display values below 0.16 are dark: linear values well away from the threshold are decided
// without the encoding, the few near it by the encoding itself.
constexpr double kDark = 0.16;
bool is_dark(double y) {
    static const double threshold = dec(kDark);
    if (y < threshold * (1 - 1e-9)) return true;
    if (y > threshold * (1 + 1e-9)) return false;
    return enc(y) < kDark;
}

void measure_run(std::span<const std::uint8_t> rgba, std::size_t from, std::size_t to, Partial& out) {
    const std::array<double, 256>& lin = decoded_bytes();
    out.luminances.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const std::uint8_t* px = rgba.data() + i * 4;
        if (px[3] == 0) continue;
        const double r = lin[px[0]], g = lin[px[1]], b = lin[px[2]];
        if (std::max({r, g, b}) >= 0.975) ++out.clipped;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        if (is_dark(y)) ++out.dark;
        out.luminances.push_back(y);
        // Oklab (Björn Ottosson, 2020): LMS cone responses, cube roots, then the a and b axes.
        const double cl = cube_root(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
        const double cm = cube_root(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
        const double cs = cube_root(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
        const double a = 1.9779984951 * cl - 2.428592205 * cm + 0.4505937099 * cs;
        const double bb = 0.0259040371 * cl + 0.7827717662 * cm - 0.808675766 * cs;
        out.chroma += std::sqrt(a * a + bb * bb);
    }
}

constexpr std::size_t kRun = 4096;

// Puts the values that a full sort would put at the (ascending) indices there, each index within
// [from, to).
void select_at(std::vector<double>& values, std::size_t from, std::size_t to, std::span<const std::size_t> indices) {
    if (indices.empty() || from >= to) return;
    const std::size_t mid = indices[indices.size() / 2];
    std::nth_element(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(mid),
                     values.begin() + std::ptrdiff_t(to));
    const auto below = std::ranges::lower_bound(indices, mid) - indices.begin();
    const auto above = std::ranges::upper_bound(indices, mid) - indices.begin();
    select_at(values, from, mid, indices.first(std::size_t(below)));
    select_at(values, mid + 1, to, indices.subspan(std::size_t(above)));
}

}  // namespace

std::optional<ToneStats> tone_stats(std::span<const std::uint8_t> rgba, bool hdr) {
    const std::size_t pixels = rgba.size() / 4;
    std::vector<Partial> runs((pixels + kRun - 1) / kRun);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, runs.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k)
            measure_run(rgba, k * kRun, std::min(pixels, (k + 1) * kRun), runs[k]);
    });
    std::vector<double> values;
    values.reserve(pixels);
    std::size_t clipped = 0, dark = 0;
    double chroma = 0;
    for (const Partial& run : runs) {
        values.insert(values.end(), run.luminances.begin(), run.luminances.end());
        clipped += run.clipped;
        dark += run.dark;
        chroma += run.chroma;
    }
    if (values.empty()) return std::nullopt;
    const std::size_t n = values.size();
    const double count = static_cast<double>(n);
    // The value at min(n - 1, floor(p n)) of the sorted list, for each fraction: the middle index
    // is selected first, then the ones on either side within their own part.
    constexpr std::array<double, 7> fractions{0.005, 0.05, 0.25, 0.5, 0.75, 0.95, 0.995};
    std::array<std::size_t, 7> index{};
    for (std::size_t i = 0; i < fractions.size(); ++i)
        index[i] = std::min(n - 1, static_cast<std::size_t>(std::floor(fractions[i] * count)));
    select_at(values, 0, n, index);
    std::array<double, 7> at{};
    for (std::size_t i = 0; i < index.size(); ++i) at[i] = enc(values[index[i]]);
    ToneStats s;
    s.p0_5 = at[0];
    s.p5 = at[1];
    s.p25 = at[2];
    s.p50 = at[3];
    s.p75 = at[4];
    s.p95 = at[5];
    s.p99_5 = at[6];
    s.clipped = static_cast<double>(clipped) / count;
    s.dark = static_cast<double>(dark) / count;
    s.chroma = chroma / count;
    s.hdr = hdr;
    return s;
}

std::pair<json::Object, json::Object> light_and_color(const ToneStats& st) {
    const bool h = st.hdr;
    const double key = enc((dec(st.p25) + 2 * dec(st.p50) + dec(st.p75)) / 4);
    const double target = std::clamp(key, 0.44, 0.53);
    const double t = lim(dec(target)), m = lim(dec(key));
    double ev = h ? std::log2(inv(t) / inv(m)) : std::log2(t / m);
    if (ev > 0) {
        // Brightening stops short of pushing the highlights off the top, with 0.9 EV of slack.
        const double top = lim(dec(std::max(st.p95, 0.15)));
        const double ceiling = h ? inv(0.995) : 0.995;
        const double headroom = (h ? std::log2(ceiling / inv(top)) : std::log2(ceiling / top)) + 0.9;
        ev = std::min(ev, std::max(headroom, 0.55 * ev));
    } else if (st.clipped > 0.25) {
        ev *= 1.15;
    }
    ev = std::clamp(ev, -3.0, 3.0);
    const double u = std::abs(ev) < 0.08 ? 0.0 : std::round(ev / 0.05) * 0.05;

    double lo = st.p0_5, lo5 = st.p5, hi95 = st.p95, hi = st.p99_5, clip = st.clipped;
    if (u != 0) {
        const auto after = [&](double v) { return std::min(predict(lim(dec(v)), u, h), 1.0); };
        lo = after(st.p0_5);
        hi = after(st.p99_5);
        hi95 = after(st.p95);
        lo5 = after(st.p5);
        if (u > 0) clip = std::max(st.clipped, hi95 > 0.97 ? 0.05 : 0.0);
    }

    const double highlights =
        -std::round(std::min(std::max(62 * smooth((clip - 0.002) / 0.058) + 34 * smooth((hi95 - 0.86) / 0.13), 0.0), 70.0));
    const double shadows =
        std::round(std::min(std::max(52 * smooth((std::exp2(-0.8 * u) * st.dark - 0.12) / 0.38), 0.0), 60.0));
    double whites = 0;
    if (hi < 0.94) {
        const double w = smooth((hi - 0.3) / 0.7) * hi * 0.22;
        whites = std::round(std::min(std::max((0.96 - hi) / std::max(w, 0.03) * 100 * 0.8, 0.0), 45.0));
    }
    double blacks = 0;
    if (lo > 0.07) {
        const double q = std::min(lo / 0.45, 1.0);
        const double w = (1 - (3 - 2 * q) * q * q) * 0.16;
        blacks = -std::round(std::min(std::max((lo - 0.05) / std::max(w, 0.03) * 100 * 0.7, 0.0), 35.0));
    }
    const double d = hi95 - lo5;
    double contrast = 0;
    if (d < 0.6) contrast = std::round(std::min(std::max((0.62 - d) * 110, 0.0), 40.0));
    else if (d > 0.88) contrast = -std::round(std::min(std::max((d - 0.88) * 120, 0.0), 14.0));
    const double exposure = std::round(u * 100) / 100;
    const double floor = st.chroma > 0.13 ? -12.0 : 0.0;
    const double vibrance = std::round(std::min(std::max(floor, (0.075 - st.chroma) * 480), 24.0));

    json::Object light;
    light.insert_or_assign("exposure", plan_number(exposure));
    light.insert_or_assign("contrast", plan_number(contrast));
    light.insert_or_assign("highlights", plan_number(highlights));
    light.insert_or_assign("shadows", plan_number(shadows));
    light.insert_or_assign("whites", plan_number(whites));
    light.insert_or_assign("blacks", plan_number(blacks));
    json::Object color;
    color.insert_or_assign("vibrance", plan_number(vibrance));
    color.insert_or_assign("saturation", plan_number(0));
    return {std::move(light), std::move(color)};
}

json::Object balance_from_cast(std::optional<std::pair<double, double>> cast) {
    double x = 0, y = 0;
    if (cast && std::hypot(cast->first, cast->second) >= 3) std::tie(x, y) = *cast;
    const double f = x < 0 ? 0.85 : 0.9;
    json::Object out;
    out.insert_or_assign("temp", plan_number(std::round(x * f)));
    out.insert_or_assign("tint", plan_number(std::round(y * f)));
    return out;
}

bool apply_plan(Recipe& recipe, const Plan& plan) {
    const std::vector<Edit> before = recipe.edits;
    for (const PlanEntry& entry : plan) {
        auto found = std::ranges::find_if(recipe.edits, [&](const Edit& e) { return e.tool == entry.tool && !e.mask; });
        if (found != recipe.edits.end()) {
            found->enabled = true;
            json::params_extend(found->params, entry.params);
            continue;
        }
        const bool any = std::ranges::any_of(entry.params, [](const json::Object::Member& m) {
            const json::Number* n = m.second.as_number();
            return !n || n->to_f64() != 0;
        });
        if (!any) continue;
        json::Object params = tools::default_params(entry.tool);
        json::params_extend(params, entry.params);
        recipe.edits.push_back(Edit::new_(entry.tool, std::move(params), recipe));
    }
    return recipe.edits != before;
}

}  // namespace vantorel::ui::views::auto_tone

namespace vantorel::ui {

void App::auto_adjust() {
    const PreviewCopies& copy = preview_copies;
    if (!open_photo_id || copy.unedited_photo != open_photo_id || copy.unedited_pixels.empty()) return;
    const auto stats = views::auto_tone::tone_stats(copy.unedited_pixels, copy.unedited_source_flag == 1);
    if (!stats) return;
    auto [light, color] = views::auto_tone::light_and_color(*stats);
    const auto cast = gray_surface_stats(copy.unedited_pixels, copy.unedited_width, copy.unedited_height);
    views::auto_tone::Plan plan;
    plan.push_back({"balance", views::auto_tone::balance_from_cast(cast)});
    plan.push_back({"light", std::move(light)});
    plan.push_back({"color", std::move(color)});
    if (views::auto_tone::apply_plan(recipe, plan)) edit_changed("Auto adjust");
}

}  // namespace vantorel::ui
