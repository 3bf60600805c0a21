/*
 * Converts float pixels between ICC colour spaces with lcms2, and reduces plain RGB profiles to
 * tone curves and a matrix. The conversions share one path: open the profile from memory, build a
 * transform, and let run_chunks apply it to slices of the picture in parallel. Both
 * to_working_space overloads target linear Rec.2020 and report failure as false, whereas
 * convert_rgba takes the destination from its caller and returns an error text, kept by an
 * ErrorContext. same_matrix_shaper and matrix_shaper run no transform: they read colorants and
 * curves straight from the tags.
 */
#include "color/cms.hpp"

#include <cmath>
#include <memory>
#include <mutex>

#include <lcms2.h>

#include "parallel.hpp"

namespace vantorel::codecs::cms {

namespace {

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Curve = std::unique_ptr<cmsToneCurve, CurveDeleter>;

constexpr std::size_t kChunkPixels = 8192;  // 32,768 floats per work item

// Rec.2020 primaries, D65 white, linear tone curves.
Profile linear_rec2020() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
    Curve linear(cmsBuildGamma(nullptr, 1.0));
    if (!linear) return nullptr;
    // The three channels share one curve; lcms2 copies it into the profile, so it can be freed on
    // return.
    cmsToneCurve* curves[3] = {linear.get(), linear.get(), linear.get()};
    return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

// Takes the result of cmsReadTag, which is null for a missing tag. A colorant with X, Y and Z all
// below 0.0001 in magnitude is refused too, as it would leave a matrix column practically zero.
bool usable_colorant(const void* tag) {
    if (!tag) return false;
    const auto* xyz = static_cast<const cmsCIEXYZ*>(tag);
    return std::fabs(xyz->X) >= 0.0001 || std::fabs(xyz->Y) >= 0.0001 || std::fabs(xyz->Z) >= 0.0001;
}

// Float samples are linear light in the profile's primaries: keep the colorants, drop the curves.
bool linearise(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData) return false;
    for (auto tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
        if (!usable_colorant(cmsReadTag(profile, tag))) return false;
    }
    for (auto tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        if (!cmsIsTag(profile, tag)) return false;
    }
    Curve linear(cmsBuildGamma(nullptr, 1.0));
    if (!linear) return false;
    // The checks above come before the first write. The writes change only the opened profile in
    // memory, not the caller's ICC bytes.
    for (auto tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        if (!cmsWriteTag(profile, tag, linear.get())) return false;
    }
    return true;
}

// Without an input alpha the output alpha is left as the caller filled it.
Transform make_transform(cmsHPROFILE source, cmsUInt32Number input_format) {
    Profile dest = linear_rec2020();
    if (!dest) return nullptr;
    // Without lcms2's one-pixel cache, the threads of run_chunks can share the transform. T_EXTRA
    // is 1 for grey + alpha and RGBA input and 0 for grey and RGB, so alpha is copied only where
    // the input has one.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (T_EXTRA(input_format) ? cmsFLAGS_COPY_ALPHA : 0);
    return Transform(cmsCreateTransform(source, input_format, dest.get(), TYPE_RGBA_FLT, INTENT_PERCEPTUAL, flags));
}

// Each work item writes its own stretch of `out`, so no lock is needed. 20,000 pixels make 3
// chunks: two of 8,192, and a last one from pixel 16,384 with 3,616. in_channels must match the
// transform's input format, because it sets where a chunk starts reading: with 3 channels the
// second chunk reads from float 24,576 and writes from float 32,768.
void run_chunks(void* transform, const float* in, int in_channels, float* out, std::size_t pixels) {
    const std::size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
    parallel_rows(chunks, kChunkPixels, [&](std::size_t c) {
        const std::size_t first = c * kChunkPixels;
        const std::size_t n = std::min(kChunkPixels, pixels - first);
        cmsDoTransform(transform, in + first * in_channels, out + first * 4, static_cast<cmsUInt32Number>(n));
    });
}

// A colour-management context that keeps the first error message the library reports in it.
class ErrorContext {
public:
    // lcms2 hands `this` back to record as the user data, so the object must stay at one address;
    // the deleted copy operations, which also rule out moves, ensure that.
    ErrorContext() : context_(cmsCreateContext(nullptr, this)) {
        if (context_) cmsSetLogErrorHandlerTHR(context_, record);
    }
    ~ErrorContext() {
        if (context_) cmsDeleteContext(context_);
    }
    ErrorContext(const ErrorContext&) = delete;
    ErrorContext& operator=(const ErrorContext&) = delete;

    cmsContext get() const { return context_; }
    std::string message(std::string fallback) const {
        std::lock_guard lock(mutex_);
        return message_.empty() ? std::move(fallback) : message_;
    }

private:
    static void record(cmsContext context, cmsUInt32Number, const char* text) {
        auto* self = static_cast<ErrorContext*>(cmsGetContextUserData(context));
        std::lock_guard lock(self->mutex_);
        if (self->message_.empty() && text) self->message_ = text;
    }

    cmsContext context_ = nullptr;
    mutable std::mutex mutex_;
    std::string message_;
};

}  // namespace

std::expected<std::vector<float>, std::string> convert_rgba(std::span<const std::uint8_t> source,
                                                            std::span<const std::uint8_t> destination,
                                                            std::span<const float> rgba) {
    if (source.size() > kMaxProfileBytes) {
        return std::unexpected(std::string("ICC profile larger than 10485760 bytes"));
    }
    // Declared before the profiles and the transform so that it is destroyed after them: they are
    // created in its context and must be released while it still exists.
    ErrorContext context;
    if (!context.get()) return std::unexpected(std::string("out of memory"));
    Profile from(cmsOpenProfileFromMemTHR(context.get(), source.data(), static_cast<cmsUInt32Number>(source.size())));
    if (!from) return std::unexpected(context.message("invalid ICC profile"));
    // Reads each curve to learn its table size before a transform is built from it. Absent or
    // unreadable tags are passed over here, which leaves the verdict on them to
    // cmsCreateTransformTHR.
    for (auto tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag, cmsSigGrayTRCTag}) {
        if (!cmsIsTag(from.get(), tag)) continue;
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(from.get(), tag));
        if (curve && cmsGetToneCurveEstimatedTableEntries(curve) > kMaxCurveEntries) {
            return std::unexpected(std::string("ICC tone curve with more than 40000 entries"));
        }
    }
    Profile to(cmsOpenProfileFromMemTHR(context.get(), destination.data(),
                                        static_cast<cmsUInt32Number>(destination.size())));
    if (!to) return std::unexpected(context.message("invalid ICC profile"));
    Transform transform(cmsCreateTransformTHR(context.get(), from.get(), TYPE_RGBA_FLT, to.get(), TYPE_RGBA_FLT,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA));
    if (!transform) return std::unexpected(context.message("cannot convert between these profiles"));
    // Rounds down to whole pixels: 10 floats give 8, and the two left over are dropped.
    std::vector<float> out(rgba.size() / 4 * 4);
    run_chunks(transform.get(), rgba.data(), 4, out.data(), rgba.size() / 4);
    return out;
}

bool to_working_space(std::span<const std::uint8_t> icc, bool linear_samples, std::vector<float>& rgba) {
    if (icc.empty()) return false;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!source) return false;
    if (linear_samples && !linearise(source.get())) return false;
    Transform transform = make_transform(source.get(), TYPE_RGBA_FLT);
    if (!transform) return false;
    std::vector<float> out(rgba.size());
    run_chunks(transform.get(), rgba.data(), 4, out.data(), rgba.size() / 4);
    rgba = std::move(out);
    return true;
}

bool to_working_space(std::span<const std::uint8_t> icc, int channels, const float* in, std::size_t pixels,
                      float* out) {
    if (icc.empty()) return false;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!source) return false;
    cmsUInt32Number format = 0;
    // The format chosen must have as many channels as `channels`, since run_chunks steps through
    // `in` by that number. A profile of another colour space, such as RGB with one channel, fails
    // in make_transform.
    switch (channels) {
        case 1: format = TYPE_GRAY_FLT; break;
        case 2: format = TYPE_GRAYA_FLT; break;
        case 3: format = TYPE_RGB_FLT; break;
        case 4: format = TYPE_RGBA_FLT; break;
        default: return false;
    }
    Transform transform = make_transform(source.get(), format);
    if (!transform) return false;
    run_chunks(transform.get(), in, channels, out, pixels);
    return true;
}

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Columns: the XYZ (D50 connection space) of the red, green and blue colorants.
std::optional<Matrix> colorant_matrix(cmsHPROFILE profile) {
    Matrix m{};
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const void* tag = cmsReadTag(profile, tags[c]);
        if (!usable_colorant(tag)) return std::nullopt;
        const auto* xyz = static_cast<const cmsCIEXYZ*>(tag);
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return m;
}

// Adjugate over determinant. The cyclic indices carry the cofactor signs, and taking rows from j
// and columns from i does the transposing: r[0][1] has a = 2, b = 0, c = 1, d = 2, giving (m[2][1]
// * m[0][2] - m[2][2] * m[0][1]) / det.
std::optional<Matrix> inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Negated so that a NaN determinant is refused along with one near zero.
    if (!(std::fabs(det) > 1e-12)) return std::nullopt;
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    }
    return r;
}

// An RGB profile without lookup tables (whose tags would take precedence over the matrix in a
// transform); null for any other.
Profile open_matrix_profile(std::span<const std::uint8_t> icc) {
    if (icc.empty()) return nullptr;
    Profile source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData) return nullptr;
    for (auto tag : {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag}) {
        if (cmsIsTag(source.get(), tag)) return nullptr;
    }
    return source;
}

// The red, green and blue tone curves sampled at `levels` codes; none when one is missing.
std::optional<std::array<std::vector<float>, 3>> sampled_curves(cmsHPROFILE profile, std::size_t levels) {
    const cmsTagSignature trc_tags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    std::array<std::vector<float>, 3> out;
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, trc_tags[c]));
        if (!curve) return std::nullopt;
        out[c].resize(levels);
        // With 256 levels, code 0 is evaluated at 0.0, code 128 at about 0.502 and code 255 at
        // 1.0. `levels` must be at least 2, since the divisor is levels - 1.
        for (std::size_t v = 0; v < levels; ++v) {
            out[c][v] = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v) / (levels - 1));
        }
    }
    return out;
}

}  // namespace

// Compares what the profiles do, not their bytes. `tolerance` is an absolute bound on each matrix
// entry and each curve sample: at 0.001, entries 0.4361 and 0.4365 match, 0.4361 and 0.4380 do
// not. The negated comparisons make a NaN count as a difference. False can also mean that a
// profile could not be reduced to matrix and curves, even if both are identical.
bool same_matrix_shaper(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, double tolerance) {
    const Profile pa = open_matrix_profile(a), pb = open_matrix_profile(b);
    if (!pa || !pb) return false;
    const auto ma = colorant_matrix(pa.get()), mb = colorant_matrix(pb.get());
    if (!ma || !mb) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!(std::fabs((*ma)[i][j] - (*mb)[i][j]) <= tolerance)) return false;
    constexpr std::size_t kLevels = 256;
    const auto ca = sampled_curves(pa.get(), kLevels), cb = sampled_curves(pb.get(), kLevels);
    if (!ca || !cb) return false;
    for (int c = 0; c < 3; ++c)
        for (std::size_t v = 0; v < kLevels; ++v)
            if (!(std::fabs((*ca)[c][v] - (*cb)[c][v]) <= tolerance)) return false;
    return true;
}

std::optional<MatrixShaper> matrix_shaper(std::span<const std::uint8_t> icc, std::size_t levels) {
    Profile source = open_matrix_profile(icc);
    if (!source) return std::nullopt;
    MatrixShaper out;
    auto curves = sampled_curves(source.get(), levels);
    if (!curves) return std::nullopt;
    out.curves = std::move(*curves);
    Profile dest = linear_rec2020();
    if (!dest) return std::nullopt;
    const auto src_m = colorant_matrix(source.get());
    const auto dst_m = colorant_matrix(dest.get());
    if (!src_m || !dst_m) return std::nullopt;
    const auto dst_inv = inverse(*dst_m);
    if (!dst_inv) return std::nullopt;
    // Inverse destination matrix times source matrix: linear source RGB goes to XYZ, then to
    // linear Rec.2020. Both matrices refer to the D50 connection space, so no white point
    // adaptation is needed between them. The curves have to be applied before this matrix, which
    // expects linear values. A source with Rec.2020's own colorants gives nearly the identity.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double v = 0;
            for (int k = 0; k < 3; ++k) v += (*dst_inv)[i][k] * (*src_m)[k][j];
            out.to_rec2020[i][j] = static_cast<float>(v);
        }
    }
    return out;
}

}  // namespace vantorel::codecs::cms
