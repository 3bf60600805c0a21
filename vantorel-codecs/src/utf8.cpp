/*
 * Decodes UTF-8 strictly and puts U+FFFD in place of malformed bytes. All three public functions
 * rest on valid_length, which judges the one sequence at the front of a view. lossy uses its count
 * of invalid bytes to step over a broken piece, while first and last report length 1 for any
 * failure.
 */
#include "utf8.hpp"

namespace vantorel::codecs::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence at the start of s, or 0 with `invalid` the bytes to replace
// (the maximal prefix of a valid sequence, at least 1).
std::size_t valid_length(std::string_view s, std::size_t& invalid, char32_t& cp) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    invalid = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n = 0;
    // Bounds for the second byte only. Raising lo for E0 and F0 bars overlong forms, lowering hi
    // for ED bars surrogates, and lowering it for F4 bars values above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char lower = i == 1 ? lo : 0x80, upper = i == 1 ? hi : 0xBF;
        if (i >= s.size() || b(i) < lower || b(i) > upper) {
            // The i bytes before the failure were a valid beginning: E2 82 41 fails at i = 2, so
            // two bytes become one replacement and 41 is read afresh as "A".
            invalid = i;
            return 0;
        }
        cp = cp << 6 | (b(i) & 0x3F);
    }
    return n;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::pair<char32_t, std::size_t> first(std::string_view s) {
    std::size_t invalid = 1;
    char32_t cp = 0;
    const std::size_t n = valid_length(s, invalid, cp);
    return n ? std::pair{cp, n} : std::pair{kReplacement, std::size_t{1}};
}

std::pair<char32_t, std::size_t> last(std::string_view s) {
    // A sequence is at most 4 bytes: try the starts from the nearest.
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const std::string_view tail = s.substr(s.size() - n);
        std::size_t invalid = 1;
        char32_t cp = 0;
        // The sequence must fill the whole tail. For C3 A9, the tail A9 fails and the two-byte
        // tail gives U+00E9.
        if (valid_length(tail, invalid, cp) == n) return {cp, n};
    }
    return {kReplacement, 1};
}

std::string lossy(std::string_view s) {
    std::string out;
    // Exact for valid text; a replacement takes three bytes, so broken text may grow beyond this.
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t invalid = 1;
        char32_t cp = 0;
        const std::size_t n = valid_length(s, invalid, cp);
        if (n) {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        } else {
            append(out, kReplacement);
            // invalid is at least 1, so each round shortens s and the loop ends.
            s.remove_prefix(invalid);
        }
    }
    return out;
}

}  // namespace vantorel::codecs::utf8
