/*
 * Reads camera raw files with LibRaw, giving a developed floating-point picture, the embedded
 * preview or the photo's metadata. Each of these paths starts in open_raw, which maps the file and
 * opens a LibRaw instance over the bytes. decode develops the samples at 16 bits and linear gamma,
 * and fill converts them to Rec. 2020 and shrinks them if asked. The as-shot colour temperature
 * comes from the camera's white balance multipliers and colour matrix. Sizes and orientation are
 * derived from LibRaw's flip value, so that results come out upright.
 */
#include "vantorel/codecs/raw/raw.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include <libraw.h>

#include "checked_picture.hpp"
#include "decode/exif_numbers.hpp"
#include "decode/formats.hpp"
#include "mapped_file.hpp"
#include "parallel.hpp"
#include "raw/raw_preview.hpp"
#include "decode/thumb_samples.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/decode/exif_in.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs::raw {

namespace {

// One LibRaw instance over a file mapping; the mapping outlives the instance.
struct Opened {
    // Members are destroyed in reverse order, so declaring the mapping first keeps it alive until
    // LibRaw, which reads from its bytes, is gone.
    MappedFile file;
    std::unique_ptr<LibRaw> raw;
};

CodecError raw_error(int code) { return CodecError::raw(libraw_strerror(code)); }

std::expected<Opened, CodecError> open_raw(const std::filesystem::path& path) {
    auto file = MappedFile::open(path);
    if (!file) return std::unexpected(CodecError::raw(file.error().cause()));
    auto raw = std::make_unique<LibRaw>(0);
    // Damage is reported through the return codes; LibRaw's own messages would go to stderr.
    raw->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    const auto bytes = file->bytes();
    if (bytes.empty()) return std::unexpected(raw_error(LIBRAW_FILE_UNSUPPORTED));
    const int rc = raw->open_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    if (rc != LIBRAW_SUCCESS) return std::unexpected(raw_error(rc));
    // LibRaw already holds a pointer into the mapping, so moving the MappedFile must leave its
    // bytes at the same address.
    return Opened{std::move(*file), std::move(raw)};
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string trimmed(std::string s) {
    while (!s.empty() && is_space(s.back())) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && is_space(s[start])) ++start;
    return utf8_lossy(std::string_view(s).substr(start));
}

// The fields are fixed arrays that may lack a terminating zero, hence strnlen. If the make or the
// model is empty, trimmed removes the joining space.
std::string camera_name(const libraw_iparams_t& p) {
    return trimmed(std::string(p.make, strnlen(p.make, sizeof p.make)) + " " +
                   std::string(p.model, strnlen(p.model, sizeof p.model)));
}

// The XYZ-to-camera matrix for the temperature: a DNG colour matrix by light source, D65 first.
std::array<float, 9> camera_matrix(const libraw_colordata_t& c) {
    const auto matrix_of = [&](int i) {
        std::array<float, 9> m{};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) m[r * 3 + k] = c.dng_color[i].colormatrix[r][k];
        return m;
    };
    const auto present = [&](int i) {
        const auto m = matrix_of(i);
        return std::any_of(m.begin(), m.end(), [](float v) { return v != 0.0f; });
    };
    // The outer loop runs over the light sources, so their order counts more than the slot: with
    // 17 in slot 0 and 21 in slot 1, slot 1 is chosen. All-zero matrices are passed over.
    for (const int light : {21, 20, 23, 22, 1, 17}) {
        for (int i = 0; i < 2; ++i) {
            if (c.dng_color[i].illuminant == light && present(i)) return matrix_of(i);
        }
    }
    // No listed light source matched, so the first matrix with content is used, whatever its
    // light.
    for (int i = 0; i < 2; ++i) {
        if (present(i)) return matrix_of(i);
    }
    // The last resort is LibRaw's own matrix. If that is all zero too, as_shot_kelvin returns no
    // temperature.
    std::array<float, 9> m{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) m[r * 3 + k] = c.cam_xyz[r][k];
    return m;
}

std::optional<float> kelvin_of(const libraw_colordata_t& c) {
    // Scales the multipliers so that green is 1: 2000, 1000 and 1500 become 2, 1 and 1.5. A
    // missing green counts as 1 to avoid dividing by zero.
    const float g = c.cam_mul[1] > 0.0f ? c.cam_mul[1] : 1.0f;
    return as_shot_kelvin({c.cam_mul[0] / g, 1.0f, c.cam_mul[2] / g}, camera_matrix(c));
}

// The upright sensor size: LibRaw's flip bit 4 transposes.
std::pair<std::uint32_t, std::uint32_t> upright_sensor(const libraw_image_sizes_t& s) {
    return s.flip & 4 ? std::pair<std::uint32_t, std::uint32_t>{s.raw_height, s.raw_width}
                      : std::pair<std::uint32_t, std::uint32_t>{s.raw_width, s.raw_height};
}

// For 4000 by 3000 with a longest side of 1000 the scale is 0.25, which gives 1000 by 750. A side
// of a very narrow picture stays at least 1.
std::uint32_t reduced_side(std::uint32_t side, float scale) {
    const float v = std::round(static_cast<float>(side) * scale);
    if (!(v >= 1.0f)) return 1;
    // As a float the limit rounds up to 2^32, which doesn't fit the integer, so that value must be
    // caught before the cast.
    return v >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(v);
}

struct ImageDeleter {
    void operator()(libraw_processed_image_t* p) const { LibRaw::dcraw_clear_mem(p); }
};

// Fills the working-space picture from LibRaw's developed 16-bit linear BT.709 samples.
std::expected<Picture, CodecError> fill(const libraw_processed_image_t& img, std::uint32_t W, std::uint32_t H) {
    const std::uint32_t w = img.width, h = img.height;
    const unsigned colors = img.colors;
    const auto* src = reinterpret_cast<const std::uint16_t*>(img.data);
    std::vector<float> px(std::size_t{W} * H * 4);
    constexpr float kScale = 1.0f / 65535.0f;
    const auto put = [&](std::size_t o, float r, float g, float b) {
        const auto c = color::apply(color::kBt709ToRec2020, r, g, b);
        px[o] = c[0];
        px[o + 1] = c[1];
        px[o + 2] = c[2];
        px[o + 3] = 1.0f;
    };
    // Each row writes its own stretch of px, so the rows need no lock between them.
    parallel_rows(H, W, [&](std::uint32_t y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::size_t o = (std::size_t{y} * W + x) * 4;
            // Three-channel pictures that change size are averaged over the block of source pixels
            // behind each target pixel. Shrinking 10 columns to 4 gives the blocks 0-1, 2-4, 5-6
            // and 7-9: each begins where the last ended, so no column is lost or counted twice.
            if (colors == 3 && (W != w || H != h)) {
                const std::uint64_t y0 = std::uint64_t{y} * h / H, x0 = std::uint64_t{x} * w / W;
                // The block holds at least one row, because y0 + 1 is the lower bound, and ends at
                // the source height.
                const std::uint64_t y1 = std::min<std::uint64_t>(h, std::max(y0 + 1, std::uint64_t{y + 1} * h / H));
                const std::uint64_t x1 = std::min<std::uint64_t>(w, std::max(x0 + 1, std::uint64_t{x + 1} * w / W));
                float sum[3] = {0, 0, 0};
                for (std::uint64_t yy = y0; yy < y1; ++yy) {
                    const std::uint16_t* s = src + (yy * w + x0) * 3;
                    for (std::uint64_t xx = x0; xx < x1; ++xx, s += 3) {
                        sum[0] += s[0];
                        sum[1] += s[1];
                        sum[2] += s[2];
                    }
                }
                // Combines the division by the number of pixels with the scaling from 0..65535 to
                // 0..1.
                const float inv = kScale / static_cast<float>((y1 - y0) * (x1 - x0));
                put(o, sum[0] * inv, sum[1] * inv, sum[2] * inv);
                continue;
            }
            // Pictures of unchanged size, and resized ones with one or four channels, take a
            // single source pixel. At equal sizes sx and sy are simply x and y.
            const std::uint64_t sy = std::min<std::uint64_t>(h - 1, std::uint64_t{y} * h / H);
            const std::uint64_t sx = std::min<std::uint64_t>(w - 1, std::uint64_t{x} * w / W);
            const std::uint16_t* s = src + (sy * w + sx) * colors;
            // One channel is repeated as grey. With four channels, the second and fourth are
            // averaged into green.
            if (colors == 1) put(o, s[0] * kScale, s[0] * kScale, s[0] * kScale);
            else if (colors == 3) put(o, s[0] * kScale, s[1] * kScale, s[2] * kScale);
            else put(o, s[0] * kScale, (s[1] + s[3]) * 0.5f * kScale, s[2] * kScale);
        }
    });
    return checked_picture(W, H, std::move(px));
}

std::expected<Picture, CodecError> decode(const std::filesystem::path& path, std::optional<std::uint32_t> max_side) {
    auto opened = open_raw(path);
    if (!opened) return std::unexpected(opened.error());
    LibRaw& lr = *opened->raw;
    const auto& sizes = lr.imgdata.sizes;
    // Checked before unpack, so that an oversized picture is refused before its samples are
    // decoded.
    if (auto ok = check_pixel_budget(sizes.raw_width, sizes.raw_height); !ok) return std::unexpected(ok.error());
    const std::string camera = camera_name(lr.imgdata.idata);
    const std::optional<float> kelvin = kelvin_of(lr.imgdata.color);

    auto& params = lr.imgdata.params;
    // These settings must be in place before dcraw_process, which reads them. White balance
    // follows the camera's multipliers.
    params.use_camera_wb = 1;
    params.output_color = 1;  // linear BT.709 (sRGB primaries) with the gamma below
    params.gamm[0] = 1.0;
    params.gamm[1] = 1.0;
    // Turns off LibRaw's brightening from the histogram, which would make the exposure depend on
    // the picture's content.
    params.no_auto_bright = 1;
    params.output_bps = 16;
    params.user_flip = -1;  // the file's orientation: every Picture is upright
    if (const int rc = lr.unpack(); rc != LIBRAW_SUCCESS) return std::unexpected(raw_error(rc));
    if (const int rc = lr.dcraw_process(); rc != LIBRAW_SUCCESS) return std::unexpected(raw_error(rc));
    int rc = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, ImageDeleter> img(lr.dcraw_make_mem_image(&rc));
    // A null image with a success code still has to be reported as an error, so a general code
    // takes its place.
    if (!img || rc != LIBRAW_SUCCESS) return std::unexpected(raw_error(rc != LIBRAW_SUCCESS ? rc : LIBRAW_UNSPECIFIED_ERROR));
    // fill indexes the data by width, height and channel count without further checks, so the byte
    // size must match exactly: 6000 by 4000 with three channels needs 144,000,000 bytes.
    if (img->type != LIBRAW_IMAGE_BITMAP || img->bits != 16 || (img->colors != 1 && img->colors != 3 && img->colors != 4) ||
        img->width == 0 || img->height == 0 ||
        img->data_size != std::uint64_t{img->width} * img->height * img->colors * 2) {
        return std::unexpected(CodecError::raw("unexpected developed picture"));
    }
    std::uint32_t W = img->width, H = img->height;
    const std::uint32_t longest = std::max(W, H);
    // The picture is only ever shrunk; a limit of zero, or one not below the longest side, leaves
    // the size as it is.
    if (max_side && *max_side > 0 && *max_side < longest) {
        const float s = static_cast<float>(*max_side) / static_cast<float>(longest);
        W = reduced_side(img->width, s);
        H = reduced_side(img->height, s);
    }
    auto filled = fill(*img, W, H);
    if (!filled) return std::unexpected(filled.error());
    Picture p = std::move(*filled);
    // The developed image is already upright, so the sensor size is transposed to match. Taking
    // the larger value keeps the source size from falling below the picture's own.
    const auto [sensor_w, sensor_h] = upright_sensor(sizes);
    p.source_width = std::max(W, sensor_w);
    p.source_height = std::max(H, sensor_h);
    p.hdr = true;
    p.camera = camera;
    p.as_shot_kelvin = kelvin;
    return p;
}

}  // namespace

// Converts LibRaw's flip bits to the EXIF orientation 1 to 8. Bit 1 mirrors left to right, bit 2
// top to bottom, and bit 4 swaps rows and columns. So 3, both mirrors, is a half turn and gives
// orientation 3, while 6 is a quarter turn and gives 6.
int orientation_of_flip(int flip) {
    switch (flip & 7) {
        case 1: return 2;
        case 3: return 3;
        case 2: return 4;
        case 4: return 5;
        case 6: return 6;
        case 7: return 7;
        case 5: return 8;
        default: return 1;
    }
}

// Turns a failed allocation into an ordinary error result; other exceptions pass through to the
// caller.
std::expected<Picture, CodecError> decode_raw(const std::filesystem::path& path, std::optional<std::uint32_t> max_side) {
    try {
        return decode(path, max_side);
    } catch (const std::bad_alloc&) {
        return std::unexpected(CodecError::io(std::make_error_code(std::errc::not_enough_memory)));
    }
}

// Takes the preview stored in the file without developing the raw samples. max_side goes to the
// JPEG decoder as a hint; a bitmap preview comes back at its stored size.
std::expected<SampleBuffer, CodecError> preview_samples(const std::filesystem::path& path,
                                                        std::optional<std::uint32_t> max_side) {
    auto opened = open_raw(path);
    if (!opened) return std::unexpected(opened.error());
    LibRaw& lr = *opened->raw;
    const CodecError none = CodecError::raw("no embedded preview");
    if (lr.unpack_thumb() != LIBRAW_SUCCESS) return std::unexpected(none);
    const auto& t = lr.imgdata.thumbnail;
    if (!t.thumb || t.tlength == 0) return std::unexpected(none);
    const Bytes data(reinterpret_cast<const std::uint8_t*>(t.thumb), t.tlength);
    SampleBuffer samples;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        auto decoded = decode_jpeg(data, DecodeHints{max_side, {}});
        if (!decoded) return std::unexpected(CodecError::raw(decoded.error().cause()));
        samples = std::move(decoded->image);
    } else if (t.tformat == LIBRAW_THUMBNAIL_BITMAP && (t.tcolors == 1 || t.tcolors == 3) && t.twidth > 0 &&
               t.theight > 0 && std::uint64_t{t.twidth} * t.theight * t.tcolors <= t.tlength) {
        samples = SampleBuffer{t.twidth, t.theight, static_cast<std::uint8_t>(t.tcolors),
                               Buffer<std::uint8_t>(data.data(), std::size_t{t.twidth} * t.theight * t.tcolors)};
    } else {
        return std::unexpected(none);
    }
    // Uses the flip of the raw file, since the thumbnail is stored as the sensor saw it.
    return apply_orientation(std::move(samples), orientation_of_flip(lr.imgdata.sizes.flip));
}

std::expected<Rgba8Image, CodecError> embedded_preview(const std::filesystem::path& path) {
    auto samples = preview_samples(path, std::nullopt);
    if (!samples) return std::unexpected(samples.error());
    return samples_to_rgba8(*samples);
}

// Finds the colour of the light from the white balance. The multipliers turn neutral grey into
// equal channels, so their reciprocals are the camera's response to it, and the inverse of the
// XYZ-to-camera matrix takes that response back to XYZ. The overall scale doesn't matter, because
// xyz_to_kelvin uses ratios alone.
std::optional<float> as_shot_kelvin(std::array<float, 3> mul, const std::array<float, 9>& m) {
    const float r = mul[0], g = mul[1], b = mul[2];
    if (!std::isfinite(r) || !(r > 0.0f && g > 0.0f && b > 0.0f) || !std::isfinite(g) || !std::isfinite(b)) {
        return std::nullopt;
    }
    if (std::all_of(m.begin(), m.end(), [](float v) { return v == 0.0f; })) return std::nullopt;
    const auto a = [&](int r_, int c_) { return static_cast<double>(m[r_ * 3 + c_]); };
    // Cofactors of the 3 × 3 matrix.
    const double c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1), c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2),
                 c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const double det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    // A matrix with a determinant this close to zero has no usable inverse.
    if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
    const double c10 = a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2), c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0),
                 c12 = a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1);
    const double c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1), c21 = a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2),
                 c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    // With multipliers 2, 1 and 1.6 the camera's neutral is 0.5, 1 and 0.625.
    const double n0 = 1.0 / r, n1 = 1.0 / g, n2 = 1.0 / b;
    // The inverse is the transposed cofactor matrix over the determinant.
    const double x = (c00 * n0 + c10 * n1 + c20 * n2) / det;
    const double y = (c01 * n0 + c11 * n1 + c21 * n2) / det;
    const double z = (c02 * n0 + c12 * n1 + c22 * n2) / det;
    return xyz_to_kelvin(x, y, z);
}

// Finds the point on the Planckian locus nearest to the given colour and returns its temperature
// to the nearest 10 K. A colour beyond either end of the search range gets a value at that end.
std::optional<float> xyz_to_kelvin(double x, double y, double z) {
    const double d = x + 15.0 * y + 3.0 * z;
    // The negated comparisons also reject NaN, which fails every ordinary comparison.
    if (!(z > 0.0) || !(x > 0.0) || !(d > 0.0)) return std::nullopt;
    const double u = 4.0 * x / d, v = 6.0 * y / d;
    // Planckian locus in CIE 1960 (u, v), Krystek's rational approximation.
    const auto distance = [&](double mired) {
        const double t = 1e6 / mired;
        const double lu = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                          (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
        const double lv = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                          (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
        return std::hypot(u - lu, v - lv);
    };
    // The bounds are in mired, a million divided by the temperature: 40 is 25000 K and 588.235 is
    // 1700 K.
    double lo = 40.0, hi = 588.2352941176471;
    // Ternary search, which expects the distance to have a single minimum in the range. Each pass
    // drops the third next to the worse probe, and sixty passes narrow the range to far less than
    // the final rounding.
    for (int i = 0; i < 60; ++i) {
        const double t = (hi - lo) / 3.0;
        const double m1 = lo + t, m2 = hi - t;
        if (distance(m1) < distance(m2)) hi = m2;
        else lo = m1;
    }
    // A middle of 153.8 mired gives 650.2, rounded to 650 and returned as 6500 K.
    return static_cast<float>(std::round(1e5 / ((lo + hi) * 0.5)) * 10.0);
}

// Fills in what it can and reports no error: a file that doesn't open gives an untouched
// PhotoInfo, and running out of memory returns the fields set so far.
PhotoInfo read_photo_info(const std::filesystem::path& path) {
    PhotoInfo info;
    try {
        auto opened = open_raw(path);
        if (!opened) return info;
        const LibRaw& lr = *opened->raw;
        const auto& other = lr.imgdata.other;
        info.camera = camera_name(lr.imgdata.idata);
        std::string lens(lr.imgdata.lens.makernotes.Lens, strnlen(lr.imgdata.lens.makernotes.Lens, 128));
        // The lens name from the maker notes comes first; the general field is used if that one is
        // blank.
        if (trimmed(lens).empty()) lens.assign(lr.imgdata.lens.Lens, strnlen(lr.imgdata.lens.Lens, 128));
        info.lens = trimmed(lens);
        // Zero, negative and non-finite values become an empty optional, so callers can tell a
        // missing value from a real one.
        const auto positive = [](float v) { return v > 0.0f && std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
        info.iso = positive(other.iso_speed);
        info.aperture = positive(other.aperture);
        info.shutter = positive(other.shutter);
        info.focal = positive(other.focal_len);
        info.orientation = static_cast<std::uint8_t>(orientation_of_flip(lr.imgdata.sizes.flip));
        const auto bytes = opened->file.bytes();
        // The EXIF searches see at most the first 4 MiB, which bounds the work on large files.
        const auto head = bytes.first(std::min<std::size_t>(bytes.size(), 4u << 20));
        if (!info.iso) {
            // ISOSpeedRatings, else ISOSpeed, where the reader found none (TIFF-structured files).
            auto iso = exif::find_unsigned(head, 34855);
            if (!iso || *iso == 0) iso = exif::find_unsigned(head, 34867);
            if (iso && *iso > 0) info.iso = *iso;
        }
        // The capture time read from EXIF wins over LibRaw's timestamp, which serves when that
        // search finds nothing.
        info.taken = exif::read_capture_time(head);
        if (!info.taken && other.timestamp > 0) {
            // LibRaw made the time with mktime (local time); its fields, read back, are the text's.
            std::tm tm{};
            if (localtime_r(&other.timestamp, &tm)) {
                // Counts milliseconds from the calendar fields with no time zone applied; 01:02:03
                // adds 3,723,000 to the day. tm_year counts from 1900 and tm_mon from 0, hence the
                // offsets.
                info.taken = exif::days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86'400'000 +
                             tm.tm_hour * 3'600'000LL + tm.tm_min * 60'000LL + tm.tm_sec * 1000LL;
            }
        }
        const auto [w, h] = upright_sensor(lr.imgdata.sizes);
        info.width = w;
        info.height = h;
    } catch (const std::bad_alloc&) {
    }
    return info;
}

}  // namespace vantorel::codecs::raw
