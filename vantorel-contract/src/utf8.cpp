/*
 * Checks, decodes, encodes and trims UTF-8 text. The rules for a well-formed sequence sit in
 * utf8_sequence alone, and the decoders, the validator and the lossy copy all go through it.
 * Malformed input is reported as the replacement character together with the number of bytes to
 * step over, so a scan keeps moving forward. The encoder and the character count do no checking
 * and rely on their callers for sound input.
 */
#include "vantorel/contract/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vantorel {

// Returns the length of the sequence at i, or 0 if it is malformed or cut short. The caller must
// keep i inside s. On failure `invalid` holds the bytes that were acceptable so far, at least 1:
// for E2 82 41 it is 2, so the 41 is read again as a character of its own.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* invalid) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    if (invalid) *invalid = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) return 0;
        const std::uint8_t b = byte(i + k);
        // The narrowed range applies to the second byte only; later ones may be anything from 80
        // to BF.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
        if (invalid) *invalid = k + 1;
    }
    return need;
}

std::pair<char32_t, std::size_t> utf8_decode_at(std::string_view s, std::size_t i) {
    std::size_t invalid = 1;
    const std::size_t n = utf8_sequence(s, i, &invalid);
    if (n == 0) return {kReplacementCharacter, invalid};
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    return {c, n};
}

std::pair<char32_t, std::size_t> utf8_decode_last(std::string_view s) {
    // A sequence is at most four bytes: try the starts from the nearest.
    for (std::size_t n = 1; n <= 4 && n <= s.size(); ++n) {
        const std::size_t start = s.size() - n;
        // The length must equal n, so that the sequence ends exactly at the end of the text. For
        // "a" followed by a stray 80 no start fits, and the last byte alone is reported as
        // malformed.
        if (utf8_sequence(s, start) == n) return utf8_decode_at(s, start);
    }
    return {kReplacementCharacter, 1};
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, the common case, eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // A set top bit in any of the eight bytes means non-ASCII, whatever the byte order.
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
        if (i == bytes.size()) break;
        const std::size_t n = utf8_sequence(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Expects a valid code point: surrogates and values past U+10FFFF are not rejected here.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t invalid = 1;
        const std::size_t n = utf8_sequence(bytes, i, &invalid);
        if (n == 0) {
            append_utf8(out, kReplacementCharacter);
            // One replacement character stands for the whole rejected prefix, not for each of its
            // bytes.
            i += invalid;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Returns a view into the same storage, so the result lives no longer than the input. Malformed
// bytes decode to the replacement character and stop the trimming, which leaves them in place.
std::string_view trim_unicode(std::string_view text) {
    while (!text.empty()) {
        const auto [c, n] = utf8_decode_at(text, 0);
        if (c == kReplacementCharacter || !is_white_space(c)) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const auto [c, n] = utf8_decode_last(text);
        if (c == kReplacementCharacter || !is_white_space(c)) break;
        text.remove_suffix(n);
    }
    return text;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so C3 A9 counts as one character.
std::size_t count_chars(std::string_view valid) {
    std::size_t n = 0;
    for (char ch : valid)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace vantorel
