/*
 * Derives small facts about a photo file from its extension, its time, its name and its bytes. The
 * functions share no state: an extension or day with no answer gives an empty optional, and a
 * failed read gives an error value. Days are computed in UTC by integer arithmetic alone, without
 * the C library's time functions. The content hash covers the size and at most the first 64 KiB,
 * so its cost stops growing with the file.
 */
#include "vantorel/catalog/file_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/utf8.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::catalog {
namespace {

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's civil_from_days).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the year,
    // which gives 1970-01-01.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // C++ division rounds toward zero; a negative inexact quotient is moved one down. For -1 /
    // 1000 that turns 0 into -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::optional<PhotoKind> kind_from_ext(std::string_view ext) {
    const auto kind = codecs::catalogued_kind(ext);
    if (!kind) return std::nullopt;
    switch (*kind) {
        case codecs::FileKind::Raw: return PhotoKind::Raw;
        case codecs::FileKind::Image: return PhotoKind::Image;
        case codecs::FileKind::Video: return PhotoKind::Video;
    }
    return std::nullopt;
}

std::optional<std::string> day_from_ms(std::int64_t ms) {
    // Floors twice so that times before 1970 land on the right day: -1 ms is second -1 and day -1,
    // which is 1969-12-31.
    const std::int64_t days = floor_div(floor_div(ms, 1000), 86400);
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    if (y < -262143 || y > 262142) return std::nullopt;
    std::optional<std::string> out;
    out.emplace(fmt::format("{}{:04}-{:02}-{:02}", y < 0 ? "-" : "", y < 0 ? -y : y, m, d));
    return out;
}

std::string name_key(std::string_view name) {
    const std::string lower = unicode_lower(name);
    std::string out;
    out.reserve(lower.size() + 16);
    for (std::size_t i = 0; i < lower.size();) {
        if (lower[i] < '0' || lower[i] > '9') {
            out += lower[i++];
            continue;
        }
        std::size_t end = i;
        while (end < lower.size() && lower[end] >= '0' && lower[end] <= '9') ++end;
        std::string_view run(lower.data() + i, end - i);
        const std::size_t first = run.find_first_not_of('0');
        // A run of zeros alone keeps one zero.
        run = first == std::string_view::npos ? std::string_view("0") : run.substr(first);
        // Padding to 12 digits makes byte order follow number order: "img_2" sorts before
        // "img_10". Longer runs keep all their digits after the leading zeros, and "7" and "007"
        // give the same key.
        if (run.size() < 12) out.append(12 - run.size(), '0');
        out += run;
        i = end;
    }
    return out;
}

std::expected<std::string, CatalogError> hash_file(const std::filesystem::path& path, std::uint64_t size) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; a file that is not regular
    // is refused before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(CatalogError::io(std::error_code(errno, std::generic_category())));
    // Closes the descriptor on every return below.
    FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(CatalogError::io(std::error_code(errno, std::generic_category())));
    if (!S_ISREG(st.st_mode)) return std::unexpected(CatalogError::io(fmt::format("not a regular file: {}", utf8_lossy(path.native()))));

    constexpr std::size_t kPrefix = 65536;
    std::vector<unsigned char> buffer(kPrefix);
    std::size_t filled = 0;
    // One read may return less than asked; read on until 64 KiB or the end of the file.
    while (filled < kPrefix) {
        const ssize_t n = ::read(fd, buffer.data() + filled, kPrefix - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) break;
            return std::unexpected(CatalogError::io(std::error_code(errno, std::generic_category())));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }

    std::array<unsigned char, 8> size_le{};
    // Puts the caller's size, not the one from fstat, in front of the content, lowest byte first
    // on any machine: 258 starts with 2, 1. Files with equal first 64 KiB but different sizes thus
    // get different input.
    for (int i = 0; i < 8; ++i) size_le[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_len = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), size_le.data(), size_le.size()) != 1 ||
        EVP_DigestUpdate(ctx.get(), buffer.data(), filled) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_len) != 1 || digest_len < 16)
        return std::unexpected(CatalogError::io("SHA-256 is not available"));

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    // Keeps the first 16 of the 32 digest bytes as 32 lowercase hex digits, high half first: 0xAF
    // becomes "af".
    for (std::size_t i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

}  // namespace vantorel::catalog
