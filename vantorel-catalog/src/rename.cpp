/*
 * Builds a file name from a pattern such as "{date}_{seq}" and a photo's record. preview walks the
 * pattern and takes the value of each token from sequence or token_value; an empty value leaves
 * kMarker in the text, and collapse then removes it with the separators around it. clean_name
 * comes last, so that characters from the pattern and from the metadata meet the same rules.
 */
#include "vantorel/catalog/rename.hpp"

#include <time.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/utf8.hpp"

namespace vantorel::catalog::rename {
namespace {

constexpr char kMarker = '\x01';  // stands for a token whose value is empty

constexpr std::string_view kNoClosingBrace = "A \"{\" has no matching \"}\".";
constexpr std::string_view kEmptyName = "The name is empty. Add {name} or {seq} to it.";

// Doubled braces are fmt's escape for a literal one, so the name "foo" prints as "{foo}".
std::string unknown_token(std::string_view name) {
    return fmt::format("\"{{{}}}\" is not a name token. Use {{name}} {{date}} {{seq}} {{camera}} \u2026", name);
}

// An unsigned decimal whole number with an optional leading "+"; none for anything else.
std::optional<std::uint64_t> number_argument(std::string_view text) {
    // Only one sign is dropped: "+5" is 5, while "++5" and "-5" fail because from_chars takes no
    // sign for an unsigned type. A number beyond 64 bits gives none too.
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Rounded to the hundredth (halves away from zero), shortest plain text: 400, 2.8, 0.33.
std::string number_text(double value) {
    const double rounded = std::round(value * 100.0) / 100.0;
    // The largest finite double has 309 digits in fixed notation, so 400 characters hold it with
    // its sign.
    std::array<char, 400> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buf.data(), end);
}

// A missing, infinite or NaN value becomes empty text, which preview treats as an empty token.
std::string optional_number(const std::optional<double>& value) {
    return value && std::isfinite(*value) ? number_text(*value) : std::string();
}

// Exposures under 0.4 s are written as a fraction with "-", as "/" cannot stand in a file name:
// 0.004 gives "1-250" and 0.3 gives "1-3". Longer ones stay in seconds, so 0.5 gives "0.5".
std::string shutter_text(const std::optional<double>& shutter) {
    if (!shutter || !std::isfinite(*shutter)) return {};
    if (*shutter > 0.0 && *shutter < 0.4) return fmt::format("1-{}", number_text(std::round(1.0 / *shutter)));
    return number_text(*shutter);
}

// The capture instant in the local time zone; none without a capture time or outside the calendar.
std::optional<std::tm> local_time(const PhotoRecord& photo) {
    if (!photo.taken_at) return std::nullopt;
    std::int64_t ms = *photo.taken_at;
    // Rounds down for times before 1970, where division truncates towards zero: -1500 ms gives -1
    // - 1 = -2 seconds.
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    const auto t = static_cast<time_t>(seconds);
    // Catches a time_t too narrow for the value, which the cast would have changed.
    if (static_cast<std::int64_t>(t) != seconds) return std::nullopt;
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm;
}

// The text cut to `count` Unicode scalar values.
std::string first_chars(std::string text, std::uint64_t count) {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut falls before a lead byte
        // and never inside a character. With a count of 1, "é1" is cut at byte 2 and keeps both
        // bytes of "é".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == count) {
            text.resize(i);
            break;
        }
    }
    return text;
}

// The arguments are width and start: {seq:4:10} at position 2 gives 10 + 2 = 12, written "0012". A
// width that is zero or no number leaves the default of 3, and one above 10 counts as 10. Longer
// numbers are not cut.
std::string sequence(std::span<const std::string_view> args, std::uint64_t position) {
    std::uint64_t width = 3;
    if (!args.empty())
        if (auto w = number_argument(args[0]); w && *w > 0) width = std::min<std::uint64_t>(*w, 10);
    std::uint64_t start = 1;
    if (args.size() > 1)
        if (auto s = number_argument(args[1])) start = *s;
    // The start may be as large as 64 bits allow, so the sum is taken in 128 bits to keep it from
    // wrapping to zero.
    unsigned __int128 value = static_cast<unsigned __int128>(start) + position;
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The value of a token other than {seq}; none for a name not in the table.
std::optional<std::string> token_value(std::string_view name, const PhotoRecord& photo) {
    const auto two = [](int v) { return fmt::format("{:02}", v); };
    const std::optional<std::tm> tm = local_time(photo);
    if (name == "name") return std::filesystem::path(photo.name).stem().string();
    if (name == "ext") return photo.ext;
    // Without a capture time the date and the year read "undated", while the month, day and time
    // parts are empty and so disappear with their separators.
    if (name == "date") return tm ? fmt::format("{}-{}-{}", tm->tm_year + 1900, two(tm->tm_mon + 1), two(tm->tm_mday)) : "undated";
    if (name == "year") return tm ? fmt::format("{}", tm->tm_year + 1900) : "undated";
    if (name == "month") return tm ? two(tm->tm_mon + 1) : "";
    if (name == "day") return tm ? two(tm->tm_mday) : "";
    if (name == "time") return tm ? two(tm->tm_hour) + two(tm->tm_min) + two(tm->tm_sec) : "";
    if (name == "hour") return tm ? two(tm->tm_hour) : "";
    if (name == "minute") return tm ? two(tm->tm_min) : "";
    if (name == "second") return tm ? two(tm->tm_sec) : "";
    if (name == "iso") return optional_number(photo.iso);
    if (name == "aperture") return optional_number(photo.aperture);
    if (name == "shutter") return shutter_text(photo.shutter);
    if (name == "focal") return optional_number(photo.focal);
    if (name == "camera") return photo.camera;
    if (name == "lens") return photo.lens;
    if (name == "title") return photo.title;
    if (name == "creator") return photo.creator;
    if (name == "copy") return photo.copy_name;
    // Numbers are printed even when they are zero, so these tokens never count as empty.
    if (name == "rating") return fmt::format("{}", photo.rating);
    if (name == "width") return fmt::format("{}", photo.width);
    if (name == "height") return fmt::format("{}", photo.height);
    // None means an unknown token, which preview reports as an error; an empty string means a
    // known token without a value.
    return std::nullopt;
}

// The marker belongs to the run, so that the separators on both sides of an empty token are judged
// together.
bool is_run_char(char c) { return c == ' ' || c == '-' || c == '.' || c == '_' || c == kMarker; }

// Removes the separators around empty tokens: a run of separators and markers goes when it holds
// a marker and touches either end or begins with a marker, else shrinks to its first separator.
std::string collapse(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_run_char(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_run_char(text[end])) ++end;
        const std::string_view run = text.substr(i, end - i);
        // With M for the marker: "a_M_b" becomes "a_b", "M_b" becomes "b" and "a-M" becomes "a". A
        // run without a marker is kept whole, so "a - b" stays as typed.
        if (run.find(kMarker) == std::string_view::npos) out += run;
        else if (i != 0 && end != text.size() && run[0] != kMarker) out += run[0];
        i = end;
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> preview(std::string_view text, const PhotoRecord& photo, std::uint64_t position) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        // The token ends at the next "}" and there is no escape for a literal "{". A "}" outside a
        // token is copied as it is.
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) return std::unexpected(std::string(kNoClosingBrace));
        const std::string_view token = text.substr(open + 1, close - open - 1);
        std::vector<std::string_view> args;
        // "seq:4:10" splits into "seq", "4" and "10". At least one piece is always added, so
        // front() below is valid; "{}" gives an empty name, which is refused as unknown.
        for (std::size_t start = 0;;) {
            const std::size_t colon = token.find(':', start);
            args.push_back(token.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        const std::string name = unicode_lower(args.front());
        const std::span<const std::string_view> rest = std::span(args).subspan(1);
        std::string value;
        if (name == "seq") {
            value = sequence(rest, position);
        } else {
            auto found = token_value(name, photo);
            if (!found) return std::unexpected(unknown_token(name));
            value = std::move(*found);
            // For tokens other than {seq} the first argument is a length: {name:4} keeps four
            // characters. Zero or text that is no number leaves the value whole.
            if (!rest.empty())
                if (auto count = number_argument(rest[0]); count && *count > 0) value = first_chars(std::move(value), *count);
        }
        out += value.empty() ? std::string(1, kMarker) : value;
        i = close + 1;
    }
    // collapse has to run first: clean_name would turn the marker, a control character, into "-".
    std::string name = clean_name(collapse(out));
    if (name.empty()) return std::unexpected(std::string(kEmptyName));
    return name;
}

std::string clean_name(std::string_view text) {
    std::string replaced;
    replaced.reserve(text.size());
    for (const char c : text) {
        // The cast matters where char is signed: bytes of non-ASCII characters would be negative
        // and pass for control characters. Tabs and line breaks become "-" here, before the white
        // space is joined.
        const bool unsafe = static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:/\\|?*\"").find(c) != std::string_view::npos;
        replaced += unsafe ? '-' : c;
    }
    // Words split at Unicode white space, joined by one space.
    std::string joined;
    // Set only once a word has been written and spent only before the next one, so white space at
    // either end is dropped: "  a   b " gives "a b".
    bool pending_space = false;
    for (std::size_t i = 0; i < replaced.size();) {
        // An ill-formed sequence decodes as U+FFFD: a character of a word.
        const auto [c, n] = utf8_decode_at(replaced, i);
        if (is_white_space(c)) {
            pending_space = !joined.empty();
            i += n;
            continue;
        }
        if (pending_space) joined += ' ';
        pending_space = false;
        joined.append(replaced, i, n);
        i += n;
    }
    while (!joined.empty() && (joined.back() == '.' || joined.back() == ' ')) joined.pop_back();
    // The result may be empty, as for "..."; preview and plan_batch both refuse an empty one.
    return std::string(trim_unicode(joined));
}

}  // namespace vantorel::catalog::rename
