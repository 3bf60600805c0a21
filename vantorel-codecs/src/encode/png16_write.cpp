/*
 * Saves raw RGBA or grey sample arrays as PNG files. Each save function first checks the extension
 * and the sample count, so a bad request fails before an output file is created. The picture is
 * then encoded by the PNG writer inside save_through, which commits the file only if the encoder
 * succeeded. The save functions do not create missing folders; make_parent_folder is a separate
 * step for the caller.
 */
#include "encode/png16_write.hpp"

#include <string>
#include <vector>

#include "encode/png_write.hpp"
#include "output_file.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::codecs {

namespace {

// Ignores case, so "a.PNG" passes. A file named just ".png" has no extension under std::filesystem
// and is refused.
bool has_png_extension(const std::filesystem::path& path) {
    return ascii_lower(path.extension().string()) == ".png";
}

// What `write` encodes, through an output file that renames into place.
template <class Write>
std::expected<void, CodecError> save_through(const std::filesystem::path& path, Write write) {
    // Failures to create or commit the file are turned into image errors with the same cause,
    // while an error from the encoder is passed on as it is.
    auto out = OutputFile::create(path);
    if (!out) return std::unexpected(CodecError::image(out.error().cause()));
    if (auto ok = write(*out); !ok) return ok;
    if (auto ok = out->commit(); !ok) return std::unexpected(CodecError::image(ok.error().cause()));
    return {};
}

// The PNG of `bits` per sample.
std::expected<void, CodecError> save_png(const std::filesystem::path& path, const export_::Frame& frame, int bits) {
    return save_through(path, [&](OutputFile& out) { return png_out::write_frame(out, frame, bits, std::nullopt, {}); });
}

// The count is in samples, not bytes, and has to match exactly: 2 x 2 pixels need 16 at either
// depth. The bits value only words the message.
std::expected<void, CodecError> check_rgba(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::size_t count, int bits) {
    if (!has_png_extension(path)) {
        return std::unexpected(CodecError::image("no encoder of " + std::to_string(bits) +
                                                 "-bit RGBA pictures for the extension of " + path.filename().string()));
    }
    if (width == 0 || height == 0 || count != std::size_t{width} * height * 4) {
        return std::unexpected(
            CodecError::image(std::to_string(bits) + "-bit RGBA picture with a wrong sample count"));
    }
    return {};
}

}  // namespace

std::expected<void, CodecError> make_parent_folder(const std::filesystem::path& path) {
    const auto folder = path.parent_path();
    // A bare file name has no parent, and there is nothing to create.
    if (folder.empty()) return {};
    std::error_code ec;
    // A folder that already exists is not an error, so repeated calls are harmless.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(CodecError::io(ec));
    return {};
}

std::expected<void, CodecError> save_rgba16(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint16_t> samples) {
    if (auto ok = check_rgba(path, width, height, samples.size(), 16); !ok) return ok;
    // The one PNG writer takes floats of 0..1; code / 65535 comes back as the same code.
    std::vector<float> values(samples.size());
    // Alpha is scaled like the colours: 0 gives 0.0 and 65535 gives 1.0.
    for (std::size_t i = 0; i < samples.size(); ++i) values[i] = static_cast<float>(samples[i]) / 65535.0f;
    return save_png(path, export_::Frame{width, height, values}, 16);
}

std::expected<void, CodecError> save_rgba8(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::span<const std::uint8_t> rgba) {
    if (auto ok = check_rgba(path, width, height, rgba.size(), 8); !ok) return ok;
    // The float samples are left empty and the bytes go in as the frame's fourth field, so no
    // conversion through floats is made here.
    return save_png(path, export_::Frame{width, height, {}, rgba}, 8);
}

std::expected<void, CodecError> save_gray8(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::span<const std::uint8_t> gray) {
    if (!has_png_extension(path))
        return std::unexpected(
            CodecError::image("no encoder of 8-bit grey pictures for the extension of " + path.filename().string()));
    // The grey writer receives a bare pointer without a length, so this exact check is what keeps
    // its reads inside the span: 3 x 2 pixels need 6 bytes.
    if (width == 0 || height == 0 || gray.size() != std::size_t{width} * height)
        return std::unexpected(CodecError::image("8-bit grey picture with a wrong sample count"));
    return save_through(path, [&](OutputFile& out) { return png_out::write_gray8(out, width, height, gray); });
}

}  // namespace vantorel::codecs
