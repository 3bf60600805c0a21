/*
 * Reads .cube lookup tables from text into a CubeLut and lays a finished table out as a flat RGBA
 * image. read_cube_file loads the bytes, insists on valid UTF-8 and hands them to parse, which
 * goes line by line and turns pieces between white space into numbers with the small readers above
 * it. A line that matches no keyword and does not start with three numbers is skipped without an
 * error, so within parse only the final size and entry count decide whether the table is accepted.
 */
#include "vantorel/codecs/color/lut.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "file_io.hpp"
#include "text_trim.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::codecs::lut {

namespace {

// The table size for which n^3 still fits in 64 bits.
constexpr std::uint64_t kMaxCountableSize = 2642245;
// Sizes whose entry list is reserved as soon as the size line is read.
constexpr std::uint64_t kMaxReservedSize = 65;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal float: optional sign, digits with an optional point (at least one digit), an optional
// exponent; or inf, infinity, nan in any case. Values beyond the float range become an infinity
// of their sign, values below its smallest step a zero.
std::optional<float> read_f32(std::string_view s) {
    // from_chars takes no leading plus, so the sign is cut off here and multiplied back in at the
    // end. A second sign, as in "+-1", then stands where a digit must be and is refused.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity"))
        return sign * std::numeric_limits<float>::infinity();
    if (equals_ignoring_ascii_case(s, "nan")) return std::numeric_limits<float>::quiet_NaN();

    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    // This index and mantissa_end are kept for the out-of-range case at the end, which needs to
    // know where the integer and fraction digits lie.
    const std::size_t point = i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
        const std::size_t digits = i;
        // Digits stop adding once the exponent reaches 100000, so it stays below 1000000 however
        // long the text is, and the sum below cannot overflow.
        for (; i < s.size() && is_digit(s[i]); ++i)
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        if (i == digits) return std::nullopt;
        if (exponent_negative) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;

    float value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc() && end == s.data() + s.size()) return sign * value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: the decimal magnitude says whether it overflowed or underflowed.
    long long magnitude = exponent;
    // The value is seen as 0.d × 10^magnitude with d starting at the first non-zero digit. "12e40"
    // has two integer digits, so 40 + 2 = 42 and an infinity; "0.001e-50" has two zeros after the
    // point, so -50 - 2 = -52 and a zero.
    std::size_t first = 0;
    while (first < point && s[first] == '0') ++first;
    if (first < point) {
        magnitude += static_cast<long long>(point - first);
    } else {
        std::size_t k = point + 1;
        while (k < mantissa_end && s[k] == '0') ++k, --magnitude;
    }
    return magnitude > 0 ? sign * std::numeric_limits<float>::infinity() : sign * 0.0f;
}

// An unsigned decimal integer: an optional "+", then digits only; none on overflow.
std::optional<std::uint64_t> read_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : s) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. After
        // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, while a 6 is
        // refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Calls `piece` for each run of the text between Unicode white space.
template <class F>
void for_each_piece(std::string_view s, F&& piece) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        while (start < s.size()) {
            const auto [c, n] = text::decode_at(s, start);
            if (!text::is_space(c)) break;
            start += n;
        }
        std::size_t end = start;
        while (end < s.size()) {
            const auto [c, n] = text::decode_at(s, end);
            if (text::is_space(c)) break;
            end += n;
        }
        // Trailing white space leaves an empty run, for which `piece` is not called.
        if (end > start) piece(s.substr(start, end - start));
        i = end;
    }
}

// Exactly three numbers among the pieces, or none.
std::optional<std::array<float, 3>> read_domain(std::string_view rest) {
    std::array<float, 3> values{};
    std::size_t count = 0;
    for_each_piece(rest, [&](std::string_view piece) {
        // Pieces that are not numbers are passed over here, so "0 x 0 0" still gives three values.
        // Counting goes on past three so that a fourth number makes the line invalid.
        if (const auto v = read_f32(piece)) {
            if (count < 3) values[count] = *v;
            ++count;
        }
    });
    if (count != 3) return std::nullopt;
    return values;
}

// (r, g, b) from the first three pieces when all three are numbers.
std::optional<std::array<float, 3>> read_entry(std::string_view line) {
    std::array<std::optional<float>, 3> values;
    std::size_t count = 0;
    for_each_piece(line, [&](std::string_view piece) {
        // Unlike in read_domain, the position counts: "0 x 0 0" fails because its second piece is
        // no number. Pieces after the third are ignored.
        if (count < 3) values[count] = read_f32(piece);
        ++count;
    });
    if (count < 3 || !values[0] || !values[1] || !values[2]) return std::nullopt;
    return std::array<float, 3>{*values[0], *values[1], *values[2]};
}

std::string_view unquoted(std::string_view s) {
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}


}  // namespace

std::expected<CubeLut, CodecError> parse(std::string_view text) {
    CubeLut lut;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t newline = text.find('\n', at);
        std::string_view line = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline - at);
        // After the last line the position moves one past the end, which stops the loop; a final
        // newline only yields one more empty line.
        at = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = text::trim(line);
        if (line.empty()) continue;

        if (line.starts_with("TITLE")) {
            lut.title = std::string(unquoted(text::trim(line.substr(5))));
        } else if (line.starts_with("LUT_3D_SIZE")) {
            // An unreadable size becomes 0 and fails the check at the end, whereas an unreadable
            // domain line leaves the earlier values in place.
            lut.size = read_u64(text::trim(line.substr(11))).value_or(0);
            // At most 65^3 = 274625 entries are reserved; for larger sizes the list grows only as
            // entries arrive, so a size line alone cannot claim huge memory.
            if (lut.size >= 1 && lut.size <= kMaxReservedSize) lut.entries.reserve(lut.size * lut.size * lut.size);
        } else if (line.starts_with("DOMAIN_MIN")) {
            if (const auto d = read_domain(line.substr(10))) lut.domain_min = *d;
        } else if (line.starts_with("DOMAIN_MAX")) {
            if (const auto d = read_domain(line.substr(10))) lut.domain_max = *d;
        } else if (const auto entry = read_entry(line)) {
            lut.entries.push_back(*entry);
        }
    }
    const std::uint64_t n = lut.size;
    // The upper bound has to be tested before n * n * n is formed, or the product could wrap and
    // let a short list pass. Surplus entries are dropped by the resize.
    if (n < 2 || n > kMaxCountableSize || lut.entries.size() < n * n * n)
        return std::unexpected(
            CodecError::unsupported(fmt::format("invalid .cube LUT (size={}, entries={})", n, lut.entries.size())));
    lut.entries.resize(n * n * n);
    return lut;
}

std::expected<CubeLut, CodecError> read_cube_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!is_valid_utf8(text)) return std::unexpected(CodecError::io(std::make_error_code(std::errc::illegal_byte_sequence)));
    return parse(text);
}

// The blue slices stand side by side, each n wide: red runs along a slice and green picks the row.
// With n = 2, the colour r = 1, g = 1, b = 0 is entry 1 + 2 + 0 = 3 and goes to cell 4 + 0 + 1 =
// 5, which is row 1, column 1 of a 4 × 2 grid.
RgbaGrid CubeLut::to_rgba_grid() const {
    const auto n = static_cast<std::size_t>(size);
    RgbaGrid grid;
    grid.width = static_cast<std::uint32_t>(n * n);
    grid.height = static_cast<std::uint32_t>(n);
    // Filling with 1 sets the alpha, which the loop never writes, and leaves a cell white when the
    // list has no entry for it.
    grid.cells.assign(n * n * n * 4, 1.0f);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                const std::size_t entry = r + g * n + b * n * n;
                if (entry >= entries.size()) continue;
                float* cell = &grid.cells[(g * n * n + b * n + r) * 4];
                cell[0] = entries[entry][0];
                cell[1] = entries[entry][1];
                cell[2] = entries[entry][2];
            }
    return grid;
}

}  // namespace vantorel::codecs::lut
