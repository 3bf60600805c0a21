// Characters and clause texts of the command parser.

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "command_internal.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::ai::command {

namespace {


// The C.UTF-8 character classes, made once; null when the system lacks the locale, and then
// only ASCII is classified and every other character counts as a letter.
locale_t utf8_ctype() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Everything below 0x80 is settled here by plain comparisons, so the locale is asked about
// non-ASCII characters alone and ASCII results do not depend on it being present.
bool is_ascii(char32_t c) { return c < 0x80; }
bool is_ascii_alnum(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}


}  // namespace

// The loop advances by the byte count that utf8_decode_at reports, so that count must be at least
// 1 or the loop would never end.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = utf8_decode_at(text, i);
        out.push_back(c);
        i += n;
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

bool is_alphabetic(char32_t c) {
    if (is_ascii(c)) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    locale_t loc = utf8_ctype();
    return loc == nullptr ? c != kReplacementCharacter : iswalpha_l(static_cast<wint_t>(c), loc) != 0;
}

bool is_alphanumeric(char32_t c) {
    if (is_ascii(c)) return is_ascii_alnum(c);
    locale_t loc = utf8_ctype();
    return loc == nullptr ? c != kReplacementCharacter : iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}


// Maps one character to one, so folding a text keeps its character count. Without the locale a
// non-ASCII capital such as "É" comes back unchanged.
char32_t to_lower(char32_t c) {
    if (is_ascii(c)) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    locale_t loc = utf8_ctype();
    return loc == nullptr ? c : static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

// Covers the main block of unified ideographs. Chinese punctuation such as "。" (U+3002) lies
// outside it, so holds_chinese is false for a text of punctuation alone.
bool is_chinese(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool holds_chinese(std::string_view text) {
    std::u32string chars = decode_utf8(text);
    return std::any_of(chars.begin(), chars.end(), is_chinese);
}

std::string trim(std::string_view text) {
    std::u32string chars = decode_utf8(text);
    auto first = std::find_if_not(chars.begin(), chars.end(), is_white_space);
    auto last = std::find_if_not(chars.rbegin(), chars.rend(), is_white_space).base();
    // For an empty or all-blank text, first is the end and last the beginning. Returning here
    // keeps &*first from dereferencing the end.
    if (first >= last) return {};
    return encode_utf8(std::u32string_view(&*first, static_cast<std::size_t>(last - first)));
}

// Works left to right without rescanning what it has written: "aaa" with "aa" replaced by "b"
// gives "ba". An empty from would match everywhere, so it counts as no match and the text is
// returned as it was.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
        std::size_t hit = from.empty() ? std::string_view::npos : text.find(from, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// An ASCII word must have a space on both sides, so "no" is not found in " noise ". This relies on
// the outer spaces that normalize_clause adds; in a bare "no" nothing would match.
bool has_word(std::string_view clause, std::string_view word) {
    if (word.empty()) return false;
    // Chinese is written without spaces, so a word with any non-ASCII character matches anywhere
    // in the clause, even inside a longer word.
    if (!is_ascii_text(word)) return clause.find(word) != std::string_view::npos;
    std::string padded;
    padded.reserve(word.size() + 2);
    padded.append(" ").append(word).append(" ");
    return clause.find(padded) != std::string_view::npos;
}

// Turns other characters into spaces, then joins the words with single spaces and one at each end:
// "sky, +10%!" becomes " sky +10% ". The signs kept let numbers such as "-1.5" survive. Case is
// not folded here.
std::string normalize_clause(std::string_view text) {
    std::u32string kept;
    for (char32_t c : decode_utf8(text)) {
        bool keep = is_ascii(c) ? is_ascii_alnum(c) || c == '%' || c == '&' || c == '+' || c == '-' || c == '.'
                                : is_alphanumeric(c);
        kept.push_back(keep ? c : U' ');
    }
    std::string out = " ";
    for (const std::string& word : clause_words(encode_utf8(kept))) out.append(word).append(" ");
    if (out.size() == 1) out.append(" ");
    return out;
}

// In " a a a " the first pass takes the first and third "a" and leaves " a ", and the second
// leaves " ". Each pass shortens the clause, so the loop ends.
void remove_word(std::string& clause, std::string_view word) {
    if (word.empty()) return;
    if (!is_ascii_text(word)) {
        clause = replace_all(clause, word, " ");
        return;
    }
    std::string padded = " " + std::string(word) + " ";
    // Neighbouring occurrences share a space, so one pass may leave one behind.
    while (clause.find(padded) != std::string::npos) clause = replace_all(clause, padded, " ");
}

std::vector<std::string> split_clauses(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The last piece sets at to size + 1, which ends the loop. Blank pieces are dropped, so "a||b"
    // gives "a" and "b".
    while (at <= text.size()) {
        std::size_t bar = text.find('|', at);
        if (bar == std::string_view::npos) bar = text.size();
        std::string piece = trim(text.substr(at, bar - at));
        if (!piece.empty()) out.push_back(std::move(piece));
        at = bar + 1;
    }
    return out;
}

// Splits at ASCII white space alone, so a run of Chinese without spaces comes back as one word.
std::vector<std::string> clause_words(std::string_view clause) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < clause.size()) {
        std::size_t start = clause.find_first_not_of(" \t\n\v\f\r", at);
        if (start == std::string_view::npos) break;
        std::size_t end = clause.find_first_of(" \t\n\v\f\r", start);
        if (end == std::string_view::npos) end = clause.size();
        out.emplace_back(clause.substr(start, end - start));
        at = end;
    }
    return out;
}

std::vector<std::string> content_words(std::string_view clause) {
    std::vector<std::string> out;
    for (std::string& word : clause_words(clause)) {
        if (is_stop_word(word)) continue;
        std::u32string chars = decode_utf8(word);
        // Drops words made of signs alone, such as a lone "+" that normalize_clause kept.
        if (std::any_of(chars.begin(), chars.end(), is_alphanumeric)) out.push_back(std::move(word));
    }
    return out;
}

}  // namespace vantorel::ai::command
