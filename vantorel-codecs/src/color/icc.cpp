/*
 * Finds the ICC profile embedded in an image file, and matches a profile against the project's own
 * output spaces. One TIFF directory walk serves both memory and disk, because it gets its bytes
 * through a callback; on disk it reads only the header, the first directory and the profile. The
 * lookup by path tries that walk first, and otherwise loads the whole file and asks the reader of
 * the guessed format.
 */
#include "vantorel/codecs/color/icc.hpp"

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "color/cms.hpp"
#include "file_io.hpp"
#include "decode/formats.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs {

namespace {

// Reads n bytes at an offset; an error when they are not all there.
using ReadAt = std::function<std::expected<std::vector<std::uint8_t>, CodecError>(std::uint64_t, std::size_t)>;

// An empty result means no TIFF header or no usable profile in the first directory; an error means
// that a read failed.
std::expected<IccBytes, CodecError> walk_tiff(std::uint64_t file_size, const ReadAt& read_at) {
    auto header = read_at(0, 8);
    if (!header) return std::unexpected(header.error());
    const auto& h = *header;
    bool little;
    if (h[0] == 'I' && h[1] == 'I' && h[2] == 0x2A && h[3] == 0) little = true;
    else if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 0x2A) little = false;
    else return IccBytes{};
    const auto u16 = [little](const std::uint8_t* p) -> std::uint32_t { return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; };
    const auto u32 = [&](const std::uint8_t* p) -> std::uint64_t {
        return little ? u16(p) | std::uint64_t{u16(p + 2)} << 16 : std::uint64_t{u16(p)} << 16 | u16(p + 2);
    };
    const std::uint64_t ifd = u32(h.data() + 4);
    auto count_bytes = read_at(ifd, 2);
    if (!count_bytes) return std::unexpected(count_bytes.error());
    const std::uint32_t count = u16(count_bytes->data());
    // The count has 16 bits, so this asks for at most 65535 * 12 = 786,420 bytes.
    auto entries = read_at(ifd + 2, std::size_t{count} * 12);
    if (!entries) return std::unexpected(entries.error());
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries->data() + std::size_t{i} * 12;
        const std::uint32_t type = u16(e + 2);
        // 34675 is the TIFF tag for an ICC profile. Types 7 and 1 both use one byte per value, so
        // the count below is the length in bytes.
        if (u16(e) != 34675 || (type != 7 && type != 1)) continue;
        const std::uint64_t length = u32(e + 4);
        if (length <= 4) return IccBytes(std::vector<std::uint8_t>(e + 8, e + 8 + length));
        const std::uint64_t offset = u32(e + 8);
        // Checked before the read so that a false length does not cause a large allocation. Both
        // numbers fit in 32 bits, so the 64-bit sum cannot wrap.
        if (offset + length > file_size) return IccBytes{};
        auto profile = read_at(offset, static_cast<std::size_t>(length));
        if (!profile) return std::unexpected(profile.error());
        return IccBytes(std::move(*profile));
    }
    return IccBytes{};
}

CodecError os_error(int code) { return CodecError::io(std::error_code(code, std::generic_category())); }

}  // namespace

// Read errors are folded into "no profile" here, unlike in read_tiff_profile.
IccBytes tiff_profile_in(Bytes file) {
    const auto read_at = [file](std::uint64_t offset, std::size_t n) -> std::expected<std::vector<std::uint8_t>, CodecError> {
        if (offset > file.size() || n > file.size() - offset) return std::unexpected(os_error(EIO));
        return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                         file.begin() + static_cast<std::ptrdiff_t>(offset + n));
    };
    auto result = walk_tiff(file.size(), read_at);
    return result ? std::move(*result) : IccBytes{};
}

namespace icc {

std::expected<std::optional<std::vector<std::uint8_t>>, CodecError> read_tiff_profile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file check
    // below then turns such paths away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error(errno));
    // Closes the descriptor on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    const auto read_at = [fd](std::uint64_t offset, std::size_t n) -> std::expected<std::vector<std::uint8_t>, CodecError> {
        std::vector<std::uint8_t> bytes(n);
        std::size_t done = 0;
        while (done < n) {
            // pread may return fewer bytes than asked, so the loop continues from done. Zero means
            // the file ended early, which is an error.
            const ssize_t got = ::pread(fd, bytes.data() + done, n - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::unexpected(os_error(errno));
            if (got == 0) return std::unexpected(CodecError::io("failed to fill whole buffer"));
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    };
    return walk_tiff(static_cast<std::uint64_t>(st.st_size), read_at);
}

namespace {

std::optional<std::vector<std::uint8_t>> find_profile(const std::filesystem::path& path) {
    // A failed walk is not final: the general route below still gets its try.
    if (auto tiff = read_tiff_profile(path); tiff && *tiff) {
        // A profile tag with no data ends the search, without asking the format's reader.
        if ((*tiff)->empty()) return std::nullopt;
        return std::move(**tiff);
    }
    auto file = read_file(path);
    if (!file) return std::nullopt;
    const FileFormat* format = guess_format(*file, path);
    if (!format) return std::nullopt;
    auto profile = format->icc(*file);
    if (profile && profile->empty()) return std::nullopt;
    return profile;
}

}  // namespace

// Running out of memory while loading the file also counts as no profile.
std::optional<std::vector<std::uint8_t>> profile_of_file(const std::filesystem::path& path) {
    try {
        return find_profile(path);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<ColorSpace> matching_space(std::span<const std::uint8_t> profile, bool linear) {
    // Casts the index to the enum, so ColorSpace values must run from 0 without gaps. The first
    // space within tolerance wins.
    for (std::size_t i = 0; i < EnumNames<ColorSpace>::names.size(); ++i) {
        const auto space = static_cast<ColorSpace>(i);
        const auto own = linear ? export_::linear_output_profile(space) : export_::output_profile(space);
        if (own && cms::same_matrix_shaper(profile, *own, kSameProfileTolerance)) return space;
    }
    return std::nullopt;
}

}  // namespace icc
}  // namespace vantorel::codecs
