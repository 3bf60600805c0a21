/*
 * Reads a DNG camera profile, a TIFF-style directory of tagged fields, and bakes it into a 3D LUT
 * from sRGB to sRGB. Parsing keeps the known tags and decodes their values through one
 * endian-aware reader. The baking step takes each grid colour through the profile matrix into
 * linear ProPhoto RGB, applies the hue/saturation table and then the look table, returns to
 * encoded sRGB and applies the tone curve last. Parts a profile lacks are skipped, so even one
 * with just a name gives a LUT.
 */
#include "vantorel/codecs/color/dcp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "file_io.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::codecs::dcp {
namespace {

constexpr std::uint16_t kUniqueCameraModel = 50708;
constexpr std::uint16_t kColorMatrix1 = 50721;
constexpr std::uint16_t kProfileName = 50936;
constexpr std::uint16_t kHueSatMapDims = 50937;
constexpr std::uint16_t kHueSatMapData1 = 50938;
constexpr std::uint16_t kProfileToneCurve = 50940;
constexpr std::uint16_t kForwardMatrix1 = 50964;
constexpr std::uint16_t kLookTableDims = 50981;
constexpr std::uint16_t kLookTableData = 50982;

// Bytes per value, indexed by TIFF field type. Type codes start at 1, so slot 0 is a filler, and
// parse rejects types outside 1 to 12 before indexing here.
constexpr std::array<std::uint64_t, 13> kFieldSize = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Reads at absolute offsets without bounds checks; parse checks each range before it calls in.
struct Reader {
    std::span<const std::uint8_t> bytes;
    bool big_endian = false;

    std::uint16_t u16(std::uint64_t at) const {
        const std::uint16_t a = bytes[at], b = bytes[at + 1];
        return big_endian ? std::uint16_t((a << 8) | b) : std::uint16_t((b << 8) | a);
    }
    std::uint32_t u32(std::uint64_t at) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // Visits the most significant byte first in either order: little-endian 2A 00 00 00 is
            // read from offset 3 down to 0 and gives 42.
            const std::uint32_t byte = bytes[at + (big_endian ? i : 3 - i)];
            v = (v << 8) | byte;
        }
        return v;
    }
    std::uint64_t u64(std::uint64_t at) const {
        return big_endian ? (std::uint64_t(u32(at)) << 32) | u32(at + 4) : (std::uint64_t(u32(at + 4)) << 32) | u32(at);
    }

    // The `index`th number of data of field `type` at `at`.
    double number(std::uint16_t type, std::uint64_t at, std::uint64_t index) const {
        const std::uint64_t p = at + index * kFieldSize[type];
        switch (type) {
            case 3: return u16(p);
            case 4: return u32(p);
            case 5: {
                const std::uint32_t n = u32(p), d = u32(p + 4);
                // A zero denominator yields 0, so no infinity or NaN gets into the matrices.
                return d == 0 ? 0.0 : double(n) / double(d);
            }
            case 10: {
                const auto n = static_cast<std::int32_t>(u32(p)), d = static_cast<std::int32_t>(u32(p + 4));
                return d == 0 ? 0.0 : double(n) / double(d);
            }
            case 11: return std::bit_cast<float>(u32(p));
            case 12: return std::bit_cast<double>(u64(p));
            default: return 0.0;
        }
    }
};

// Padding NULs go first so that spaces in front of them end up last and can be trimmed: "Neutral
// \0\0" becomes "Neutral".
std::string text_value(std::span<const std::uint8_t> data) {
    std::string s = utf8_lossy(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return std::string(trim_unicode(s));
}

// Fills row by row, so v[5] lands in row 1, column 2. Fewer than nine numbers count as no matrix;
// extra ones are ignored.
std::optional<Matrix3> matrix_value(const std::vector<double>& v) {
    if (v.size() < 9) return std::nullopt;
    Matrix3 m{};
    for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = v[i];
    return m;
}

// Saturates because casting an out-of-range double to an integer is undefined. The literal rounds
// to 2^64 as a double, so every smaller positive value fits.
std::uint64_t to_unsigned(double v) {
    if (!(v > 0)) return 0;  // negative and NaN
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

std::optional<std::array<std::uint64_t, 3>> dims_value(const std::vector<double>& v) {
    if (v.size() < 3) return std::nullopt;
    return std::array<std::uint64_t, 3>{to_unsigned(v[0]), to_unsigned(v[1]), to_unsigned(v[2])};
}

std::vector<float> floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// The product applies b first and then a, so chains of conversions read from right to left.
Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

std::array<double, 3> mul(const Matrix3& m, const std::array<double, 3>& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Adjugate divided by the determinant.
std::optional<Matrix3> inverse(const Matrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Written as a negated comparison so that a NaN determinant is rejected along with
    // near-singular ones.
    if (!(std::abs(det) >= 1e-8)) return std::nullopt;
    Matrix3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// Linear sRGB (D50-adapted) to XYZ D50, XYZ D50 to linear ProPhoto RGB, and linear ProPhoto RGB
// back to linear sRGB.
constexpr Matrix3 kSrgbToXyz = {{{0.4360747, 0.3850649, 0.1430804},
                                 {0.2225045, 0.7168786, 0.0606169},
                                 {0.0139322, 0.0971045, 0.7141733}}};
constexpr Matrix3 kXyzToProPhoto = {{{1.3459433, -0.2556075, -0.0511118},
                                     {-0.5445989, 1.5081673, 0.0205351},
                                     {0.0, 0.0, 1.2118128}}};
constexpr Matrix3 kProPhotoToSrgb = {{{2.03407574354055, -0.7273341931681, -0.30674159569645},
                                      {-0.22881320470485988, 1.2317301418828699, -0.00291692848601},
                                      {-0.008569768671310013, -0.15328663936873, 1.16185643367304}}};
constexpr std::array<double, 3> kD50 = {0.96422, 1.0, 0.82521};

// The profile's XYZ round trip through camera space, white-balanced to map D50 to itself.
std::optional<Matrix3> profile_matrix(const CameraProfile& p) {
    std::optional<Matrix3> m;
    // The colour matrix takes XYZ to camera space and the forward matrix takes camera space to XYZ
    // D50, so the colour matrix is the right-hand factor.
    if (p.forward_matrix && p.color_matrix) m = multiply(*p.forward_matrix, *p.color_matrix);
    else if (p.forward_matrix) m = p.forward_matrix;
    else if (p.color_matrix) {
        // With a colour matrix alone the round trip cancels to the identity, up to rounding.
        if (const auto inv = inverse(*p.color_matrix)) m = multiply(*inv, *p.color_matrix);
    }
    if (!m) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        // Scales each row so that D50 maps to itself: if the X row gives 1.92844 for D50, the row
        // is halved to give 0.96422.
        const double dot = (*m)[i][0] * kD50[0] + (*m)[i][1] * kD50[1] + (*m)[i][2] * kD50[2];
        // Rejects zero, negative and NaN results; profile_to_lut then goes on without a profile
        // matrix.
        if (!(dot > 1e-4)) return std::nullopt;
        for (double& v : (*m)[i]) v *= kD50[i] / dot;
    }
    return m;
}

double srgb_decode(double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); }

// The first test is negated so that NaN becomes 0.
double srgb_encode_clamped(double x) {
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// Linear interpolation between points, held flat beyond both ends. The curve must not be empty and
// its x values should ascend. With (0,0), (0.5,0.6), (1,1), an input of 0.25 gives 0.3.
float tone_map(const std::vector<std::pair<float, float>>& curve, float v) {
    if (v <= curve.front().first) return curve.front().second;
    if (v >= curve.back().first) return curve.back().second;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        const auto [x0, y0] = curve[i];
        const auto [x1, y1] = curve[i + 1];
        if (x0 <= v && v <= x1) {
            const float t = x1 == x0 ? 0.0f : (v - x0) / (x1 - x0);
            return y0 + t * (y1 - y0);
        }
    }
    // Reached when no segment spans v, for instance because a point's x is NaN.
    return v;
}

}  // namespace

// Only a bad header is an error. Directory entries that are truncated, of unknown type or out of
// range are passed over, so the rest of the profile is still used.
std::expected<CameraProfile, CodecError> parse(std::span<const std::uint8_t> bytes) {
    // Also covers the fixed header reads below, which go up to byte 7.
    if (bytes.size() < 16) return std::unexpected(CodecError::unsupported("this .dcp profile is too short"));
    Reader in{bytes, bytes[0] == 'M'};
    const bool order = (bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M');
    const std::uint16_t magic = in.u16(2);
    if (!order || (magic != 42 && magic != 0x4352))
        return std::unexpected(CodecError::unsupported("this file is not a valid DNG Camera Profile (.dcp)"));
    const std::uint64_t size = bytes.size();
    const std::uint64_t ifd = in.u32(4);
    if (ifd + 2 > size) return std::unexpected(CodecError::unsupported("this .dcp profile header is damaged"));

    CameraProfile p;
    bool named = false;
    const std::uint64_t count = in.u16(ifd);
    for (std::uint64_t i = 0; i < count; ++i) {
        // A two-byte count precedes the 12-byte entries: with the directory at 8, entry 2 starts
        // at 8 + 2 + 24 = 34.
        const std::uint64_t entry = ifd + 2 + i * 12;
        if (entry + 12 > size) break;
        const std::uint16_t tag = in.u16(entry), type = in.u16(entry + 2);
        const std::uint64_t n = in.u32(entry + 4);
        if (type < 1 || type > 12) continue;
        const std::uint64_t data_size = n * kFieldSize[type];  // at most 2^32 * 8: no wrap in 64 bits
        if (data_size == 0) continue;
        // Data of up to four bytes sits in the entry itself; anything longer is at the offset
        // stored there. Three LONG dimensions take 12 bytes, so they are read through the offset.
        const std::uint64_t at = data_size <= 4 ? entry + 8 : in.u32(entry + 8);
        // Subtracting from size, after checking at, keeps the test free of overflow. The subspan
        // and every number() call below rely on it.
        if (at > size || data_size > size - at) continue;
        const auto data = bytes.subspan(at, data_size);
        // Called only for numeric tags. n is bounded by the range check above, so a huge count in
        // a small file never reaches this allocation.
        const auto numbers = [&] {
            std::vector<double> v(n);
            for (std::uint64_t k = 0; k < n; ++k) v[k] = in.number(type, at, k);
            return v;
        };
        switch (tag) {
            case kUniqueCameraModel: p.camera_model = text_value(data); break;
            case kProfileName:
                p.name = text_value(data);
                named = true;
                break;
            case kColorMatrix1: p.color_matrix = matrix_value(numbers()); break;
            case kForwardMatrix1: p.forward_matrix = matrix_value(numbers()); break;
            case kHueSatMapDims: p.hue_sat_dims = dims_value(numbers()); break;
            case kLookTableDims: p.look_dims = dims_value(numbers()); break;
            case kHueSatMapData1: p.hue_sat_data = floats(numbers()); break;
            case kLookTableData: p.look_data = floats(numbers()); break;
            case kProfileToneCurve:
                // Four numbers make two points, the least that form a segment. An odd number at
                // the end is dropped by the loop's bound.
                if (n >= 4) {
                    const auto v = numbers();
                    std::vector<std::pair<float, float>> curve;
                    for (std::size_t k = 0; k + 1 < v.size(); k += 2)
                        curve.emplace_back(static_cast<float>(v[k]), static_cast<float>(v[k + 1]));
                    p.tone_curve = std::move(curve);
                }
                break;
            default: break;
        }
    }
    // read_profile_file compares against this exact text, so the two literals must stay equal.
    if (!named || p.name.empty()) p.name = "Camera profile";
    return p;
}

std::expected<CameraProfile, CodecError> read_profile_file(const std::filesystem::path& path) {
    const auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto profile = parse(*bytes);
    if (profile && profile->name == "Camera profile") {
        const std::string stem = path.stem().string();
        // A file name need not be UTF-8 on every platform; if it is not, the placeholder name
        // stays.
        if (is_valid_utf8(stem)) profile->name = stem;
    }
    return profile;
}

// Converts the colour to HSV, blends the eight surrounding table entries and converts back. Each
// entry holds a hue shift in degrees, a saturation factor and a value factor. Inputs must not be
// negative. An unusable table returns the colour unchanged and unclamped.
std::array<double, 3> apply_hue_sat_table(std::array<double, 3> rgb, const std::array<std::uint64_t, 3>& dims,
                                          std::span<const float> data) {
    const auto [H, S, V] = dims;
    if (V == 0 || H == 0 || S <= 1) return rgb;
    // H·S·V·3 without wrapping: any product beyond the table's length passes the colour unchanged.
    const std::uint64_t len = data.size();
    // Each test bounds a product before the next one uses it. A 90 x 30 x 1 table with 8100 floats
    // just passes: 30 <= 90, 1 <= 3 and 2700 <= 2700.
    if (H > len || S > len / H || V > len / (H * S) || H * S * V > len / 3) return rgb;

    const auto [r, g, b] = rgb;
    const double mx = std::max({r, g, b});
    const double chroma = mx - std::min({r, g, b});
    double hue = 0;
    // Near-greys have no meaningful hue; they keep 0 and avoid dividing by a tiny chroma.
    if (chroma > 1e-6) {
        // Adding 6 keeps hues between magenta and red positive: (1, 0, 0.5) gives (-0.5 + 6) / 6,
        // about 0.917.
        if (r == mx) hue = ((g - b) / chroma + (g < b ? 6.0 : 0.0)) / 6.0;
        else if (g == mx) hue = ((b - r) / chroma + 2.0) / 6.0;
        else hue = ((r - g) / chroma + 4.0) / 6.0;
    }
    double sat = mx > 1e-6 ? chroma / mx : 0.0;
    double val = mx;

    const double hd = double(H), sd = double(S), vd = double(V);
    double u = hd * hue;
    const double fu = std::floor(u);
    const std::uint64_t h0 = static_cast<std::uint64_t>(std::fmod(fu, hd) < 0 ? std::fmod(fu, hd) + hd : std::fmod(fu, hd));
    // Hue is circular, so the last column blends with the first: with H = 90 and u = 89.5, columns
    // 89 and 0 are mixed equally.
    const std::uint64_t h1 = h0 + 1 == H ? 0 : h0 + 1;
    const double fh = u - fu;

    // The upper limit keeps s0 at S - 2 or below: with S = 30, full saturation gives u = 28.9999,
    // so s0 is 28 and nearly all the weight falls on 29.
    u = std::clamp((sd - 1) * sat, 0.0, sd - 1.0001);
    const auto s0 = static_cast<std::uint64_t>(std::floor(u));
    const std::uint64_t s1 = std::min(s0 + 1, S - 1);
    const double fs = u - double(s0);

    std::uint64_t l0 = 0, l1 = 0;
    double fl = 0;
    // A table with one value level does not depend on value, so both levels stay 0.
    if (V >= 2) {
        u = std::clamp((vd - 1) * val, 0.0, vd - 1.0001);
        l0 = static_cast<std::uint64_t>(std::floor(u));
        l1 = std::min(l0 + 1, V - 1);
        fl = u - double(l0);
    }

    const auto at = [&](std::uint64_t l, std::uint64_t h, std::uint64_t s, int k) {
        // Saturation varies fastest, then hue, then value. With H = 90 and S = 30, level 0, hue 2,
        // saturation 5 starts at (60 + 5) * 3 = 195.
        return double(data[((l * H + h) * S + s) * 3 + k]);
    };
    std::array<double, 3> t{};
    for (int k = 0; k < 3; ++k) {
        const auto by_s = [&](std::uint64_t l, std::uint64_t h) { return at(l, h, s0, k) + fs * (at(l, h, s1, k) - at(l, h, s0, k)); };
        const auto by_h = [&](std::uint64_t l) { return by_s(l, h0) + fh * (by_s(l, h1) - by_s(l, h0)); };
        t[k] = by_h(l0) + fl * (by_h(l1) - by_h(l0));
    }

    // Turns the shift from degrees into turns and wraps it. fmod keeps the sign, hence the
    // correction below: hue 0.02 shifted by -18 degrees gives -0.03, then 0.97.
    hue = std::fmod(hue + t[0] / 360.0, 1.0);
    if (hue < 0) hue += 1.0;
    sat = std::clamp(sat * t[1], 0.0, 1.0);
    val = std::clamp(val * t[2], 0.0, 1.0);

    // HSV back to RGB by sixths of the hue circle: hue 0.5 at full saturation and value falls in
    // sector 3 with f = 0 and returns (0, 1, 1).
    const double h6 = 6.0 * hue;
    const double fk = std::floor(h6);
    const int sector = static_cast<int>(std::fmod(fk, 6.0));
    const double f = h6 - fk;
    const double pp = val * (1 - sat), q = val * (1 - sat * f), tt = val * (1 - sat * (1 - f));
    switch (sector) {
        case 0: return {val, tt, pp};
        case 1: return {q, val, pp};
        case 2: return {pp, val, tt};
        case 3: return {pp, q, val};
        case 4: return {tt, pp, val};
        default: return {val, pp, q};
    }
}

lut::CubeLut profile_to_lut(const CameraProfile& profile, std::uint64_t size) {
    // Fewer than two points per axis would make last zero and the grid coordinates undefined.
    const std::uint64_t n = std::clamp<std::uint64_t>(size, 2, 65);
    const auto m = profile_matrix(profile);
    const Matrix3 a = m ? multiply(kXyzToProPhoto, multiply(*m, kSrgbToXyz)) : multiply(kXyzToProPhoto, kSrgbToXyz);
    const bool hue_sat = profile.hue_sat_dims && profile.hue_sat_data;
    const bool look = profile.look_dims && profile.look_data;
    const bool curve = profile.tone_curve && !profile.tone_curve->empty();

    lut::CubeLut out;
    out.title = profile.name;
    out.size = n;
    out.entries.reserve(n * n * n);
    const double last = double(n - 1);
    for (std::uint64_t b = 0; b < n; ++b)
        for (std::uint64_t g = 0; g < n; ++g)
            for (std::uint64_t r = 0; r < n; ++r) {
                // The innermost loop is red, so the entry for (r, g, b) is at r + n * g + n * n *
                // b.
                auto p = mul(a, {srgb_decode(double(r) / last), srgb_decode(double(g) / last), srgb_decode(double(b) / last)});
                // Colours outside ProPhoto have negative parts, which the HSV lookup cannot take.
                for (double& v : p) v = std::max(v, 0.0);
                if (hue_sat) p = apply_hue_sat_table(p, *profile.hue_sat_dims, *profile.hue_sat_data);
                if (look) p = apply_hue_sat_table(p, *profile.look_dims, *profile.look_data);
                const auto s = mul(kProPhotoToSrgb, p);
                std::array<float, 3> e{};
                for (int k = 0; k < 3; ++k) {
                    float v = static_cast<float>(srgb_encode_clamped(s[k]));
                    // The curve works on encoded sRGB values, so it must come after the encoding.
                    if (curve) v = tone_map(*profile.tone_curve, v);
                    e[k] = std::clamp(v, 0.0f, 1.0f);
                }
                out.entries.push_back(e);
            }
    return out;
}

}  // namespace vantorel::codecs::dcp
