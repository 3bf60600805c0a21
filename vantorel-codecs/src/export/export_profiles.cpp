/*
 * Builds the ICC profiles that exports embed, using Little CMS. Both public functions call build,
 * which looks up the primaries and white of a space, joins them with either the sRGB curve or a
 * straight line, names the profile and serialises it to bytes. Any failure gives an empty
 * optional, not an error.
 */
#include <array>
#include <memory>

#include <lcms2.h>

#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::export_ {

namespace {

struct Primaries {
    ColorSpace space;
    const char* description;
    cmsCIExyY white;
    cmsCIExyYTRIPLE rgb;
};

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
// The ICC connection-space white (0.9642, 1, 0.8249) as xyY, so ProPhoto needs no adaptation.
constexpr cmsCIExyY kD50 = {0.3457029, 0.3585375, 1.0};

// Primaries and white of each output space, in ColorSpace order.
constexpr std::array<Primaries, 5> kSpaces = {{
    {ColorSpace::Srgb, "sRGB (IEC 61966-2-1)", kD65, {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}},
    {ColorSpace::DisplayP3, "Display P3", kD65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}},
    {ColorSpace::AdobeRgb, "Adobe RGB (1998)", kD65, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}},
    {ColorSpace::ProPhoto, "ProPhoto RGB (ROMM)", kD50,
     {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}},
    {ColorSpace::Rec2020, "ITU-R BT.2020", kD65, {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}}},
}};

// These deleters let unique_ptr release Little CMS objects on every early return in build.
struct CurveFree {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
struct ProfileClose {
    void operator()(void* p) const { cmsCloseProfile(p); }
};

// An encoded 0.5 decodes to about 0.214. Every space gets this curve unless a linear profile is
// asked for; only primaries and white differ.
std::unique_ptr<cmsToneCurve, CurveFree> srgb_curve() {
    // IEC 61966-2-1: Y = ((a X + b)^g) for X >= d, else c X (ICC parametric curve type 4).
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return std::unique_ptr<cmsToneCurve, CurveFree>(cmsBuildParametricToneCurve(nullptr, 4, params));
}

std::optional<std::vector<std::uint8_t>> build(ColorSpace space, bool linear) {
    const auto index = static_cast<std::size_t>(space);
    // The enum value is the index into kSpaces, so the table's order must follow ColorSpace; a
    // value past its end yields no profile.
    if (index >= kSpaces.size()) return std::nullopt;
    const Primaries& p = kSpaces[index];
    std::unique_ptr<cmsToneCurve, CurveFree> curve = linear ? std::unique_ptr<cmsToneCurve, CurveFree>(cmsBuildGamma(nullptr, 1.0))
                                                            : srgb_curve();
    if (!curve) return std::nullopt;
    // One curve serves all three channels; the unique_ptr remains its owner and frees it once.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    std::unique_ptr<void, ProfileClose> profile(cmsCreateRGBProfile(&p.white, &p.rgb, curves));
    if (!profile) return std::nullopt;
    cmsSetProfileVersion(profile.get(), 4.3);
    // The description is replaced to name the space; if the allocation fails, the profile is still
    // built without this text.
    if (cmsMLU* mlu = cmsMLUalloc(nullptr, 1)) {
        const std::string text = std::string(p.description) + (linear ? " linear" : "");
        cmsMLUsetASCII(mlu, "en", "US", text.c_str());
        cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only reports the size needed; the second fills the buffer.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return std::nullopt;
    bytes.resize(size);
    // A fixed creation date (header bytes 24..35, six big-endian u16) instead of the current time,
    // so that the same export gives the same bytes.
    if (bytes.size() >= 36) {
        const std::uint16_t date[6] = {2026, 1, 1, 0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            // High byte first, so 2026 is stored as 07 EA in bytes 24 and 25.
            bytes[24 + i * 2] = static_cast<std::uint8_t>(date[i] >> 8);
            bytes[25 + i * 2] = static_cast<std::uint8_t>(date[i] & 0xFF);
        }
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> output_profile(ColorSpace space) { return build(space, false); }

// For samples in linear light, such as the 32-bit TIFF, where the sRGB curve would have them
// decoded a second time.
std::optional<std::vector<std::uint8_t>> linear_output_profile(ColorSpace space) { return build(space, true); }

}  // namespace vantorel::codecs::export_
