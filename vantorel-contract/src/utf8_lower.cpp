#include <locale.h>
#include <wctype.h>

#include <vector>

#include "vantorel/contract/utf8.hpp"

namespace vantorel {
namespace {

// ---- UTF-8 code points ----

std::vector<char32_t> decode(std::string_view valid) {
    std::vector<char32_t> out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto b0 = static_cast<unsigned char>(valid[i]);
        const int n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(n);
    }
    return out;
}


// ---- Unicode lower case ----

// The C library's Unicode case tables (C.UTF-8); null when the locale is missing.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t simple_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const locale_t loc = unicode_locale();
    if (loc == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_cased(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const locale_t loc = unicode_locale();
    if (loc == static_cast<locale_t>(nullptr)) return false;
    const auto w = static_cast<wint_t>(c);
    return iswupper_l(w, loc) || iswlower_l(w, loc) || towlower_l(w, loc) != w || towupper_l(w, loc) != w;
}

// The case-ignorable characters that occur in names: apostrophes, periods, colons, the middle
// dot, soft hyphen, modifier accents and combining marks.
bool is_case_ignorable(char32_t c) {
    switch (c) {
        case U'\'': case U'.': case U':': case U'^': case U'`': case 0xA8: case 0xAD: case 0xAF:
        case 0xB4: case 0xB7: case 0xB8: case 0x2018: case 0x2019: case 0x2024: case 0x2027:
            return true;
        default: break;
    }
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// Capital sigma at the end of a word (after a cased letter, before none) becomes final sigma.
bool is_final_sigma(const std::vector<char32_t>& s, std::size_t i) {
    std::size_t k = i;
    bool before = false;
    while (k > 0) {
        --k;
        if (is_case_ignorable(s[k])) continue;
        before = is_cased(s[k]);
        break;
    }
    if (!before) return false;
    for (k = i + 1; k < s.size(); ++k) {
        if (is_case_ignorable(s[k])) continue;
        return !is_cased(s[k]);
    }
    return true;
}

// Full lower-case mapping: the simple mapping, with the two special cases that are not
// one-to-one (dotted capital I, final sigma).
std::string lower_text(std::string_view text) {
    const std::vector<char32_t> s = decode(utf8_lossy(text));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c == 0x0130) {
            out += 'i';
            append_utf8(out, 0x0307);
        } else if (c == 0x03A3) {
            append_utf8(out, is_final_sigma(s, i) ? 0x03C2 : 0x03C3);
        } else {
            append_utf8(out, simple_lower(c));
        }
    }
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) { return lower_text(text); }

}  // namespace vantorel
