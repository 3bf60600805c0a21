/*
 * Looks up a lens by camera and lens name in an embedded JSON table and turns its calibration rows
 * into distortion and vignetting slider values. Names are normalised and split into tokens, so
 * that different spellings can be compared. The lookup scores each table entry, and the chosen one
 * is interpolated at the shot's focal length and aperture. The built-in table and its prepared
 * names are each built once on first use and then only read; callers with their own table have its
 * names prepared on each call.
 */
#include "vantorel/codecs/color/lensfun.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::embedded::codecs_lenses {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::codecs::lensfun {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_word(char c) { return is_digit(c) || is_lower(c) || (c >= 'A' && c <= 'Z') || c == '_'; }
// The end of the text also ends a word.
bool ends_word(std::string_view s, std::size_t at) { return at >= s.size() || !is_word(s[at]); }

// IEEE 754 total order: negative values' bits reversed so that the integers compare like the numbers.
std::int64_t total_order_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    // Among negatives a larger magnitude has larger bits, so flipping all but the sign bit puts -2
    // below -1. NaN gets a fixed place too, which keeps the sort comparisons consistent.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

// A row that is too short or holds a non-number is dropped whole; cells after the first N are
// ignored. A missing or non-array value gives no rows.
template <std::size_t N>
std::vector<std::array<double, N>> rows_of(const json::Value* v) {
    std::vector<std::array<double, N>> rows;
    const json::Array* list = v ? v->as_array() : nullptr;
    if (!list) return rows;
    for (const json::Value& row : *list) {
        const json::Array* cells = row.as_array();
        if (!cells || cells->size() < N) continue;
        std::array<double, N> r{};
        bool ok = true;
        for (std::size_t k = 0; k < N && ok; ++k) {
            const json::Number* n = (*cells)[k].as_number();
            ok = n != nullptr;
            if (ok) r[k] = n->to_f64();
        }
        if (ok) rows.push_back(r);
    }
    return rows;
}

std::string text_member(const json::Object& o, std::string_view key) {
    const json::Value* v = o.find(key);
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? *s : std::string();
}

// A focal-length token: digits, or digits "-" digits, the first number at least 8.
bool is_focal_token(const std::string& t) {
    const std::size_t dash = t.find('-');
    // Without a dash, substr takes the whole token.
    const std::string first = t.substr(0, dash);
    const auto digits = [](std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); };
    if (!digits(first) || (dash != std::string::npos && !digits(std::string_view(t).substr(dash + 1)))) return false;
    unsigned value = 0;
    // The cap keeps long digit runs from overflowing, and only the comparison with 8 matters. So
    // "50" and "24-70" pass, while "3" and "2.8" do not.
    for (const char c : first) value = std::min(value * 10 + unsigned(c - '0'), 1000u);
    return value >= 8;
}

bool contains(const std::vector<std::string>& tokens, const std::string& t) {
    return std::find(tokens.begin(), tokens.end(), t) != tokens.end();
}

// Stable, so rows with equal keys keep their order in the table.
template <std::size_t N>
void sort_by_first(std::vector<std::array<double, N>>& rows, std::size_t key) {
    std::stable_sort(rows.begin(), rows.end(),
                     [key](const auto& a, const auto& b) { return total_order_key(a[key]) < total_order_key(b[key]); });
}

// Row values [from, from + count) interpolated at x along column `key` of rows sorted by it.
template <std::size_t N, std::size_t K>
std::array<double, K> interpolate(const std::vector<std::array<double, N>>& rows, std::size_t key, std::size_t from,
                                  double x) {
    const auto pick = [&](const std::array<double, N>& r) {
        std::array<double, K> out{};
        for (std::size_t k = 0; k < K; ++k) out[k] = r[from + k];
        return out;
    };
    // Values outside the rows take the nearest end row, with no extrapolation. The rows must not
    // be empty; both callers check that first.
    if (x <= rows.front()[key]) return pick(rows.front());
    if (x >= rows.back()[key]) return pick(rows.back());
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const double x0 = rows[i][key], x1 = rows[i + 1][key];
        if (x0 <= x && x <= x1) {
            const double t = x1 == x0 ? 0.0 : (x - x0) / (x1 - x0);
            std::array<double, K> out{};
            for (std::size_t k = 0; k < K; ++k) out[k] = rows[i][from + k] + t * (rows[i + 1][from + k] - rows[i][from + k]);
            return out;
        }
    }
    return {};
}

// Rounds halves upwards, so 12.5 gives 13 and -12.5 gives -12, then limits the result to the
// slider's range.
double slider(double v) { return std::clamp(std::floor(v + 0.5), -100.0, 100.0); }

// An unknown or non-positive focal length falls back to that of the first distortion row, then of
// the first vignetting row, then to 35.
LensCorrection correction_for(const LensEntry& e, std::optional<double> focal, std::optional<double> aperture) {
    LensCorrection c;
    c.maker = e.maker;
    c.model = e.model;
    const bool focal_given = focal && *focal > 0;
    const bool aperture_given = aperture && *aperture > 0;
    if (aperture_given) c.aperture = *aperture;
    c.focal = focal_given ? *focal
              : !e.distortion_rows.empty() ? e.distortion_rows.front()[0]
              : !e.vignetting_rows.empty() ? e.vignetting_rows.front()[0]
                                           : 35.0;
    if (!e.distortion_rows.empty()) {
        // Sorts a copy, since the entry belongs to a shared table.
        auto rows = e.distortion_rows;
        sort_by_first(rows, 0);
        const auto [a, b, cc] = interpolate<4, 3>(rows, 0, 1, c.focal);
        // A weighted sum of 0.16 means a full slider. With b = 0.01 and the other two zero, 0.018
        // / 0.16 * 100 = 11.25, which becomes 11.
        c.distortion = slider((2.6 * a + 1.8 * b + 1.2 * cc) / 0.16 * 100);
    }
    if (!e.vignetting_rows.empty()) {
        // An unknown aperture is calculated as f/4, but c.aperture is not set to it.
        const double ap = aperture_given ? *aperture : 4.0;
        std::vector<double> focals;
        for (const auto& r : e.vignetting_rows) focals.push_back(r[0]);
        std::stable_sort(focals.begin(), focals.end(),
                         [](double a, double b) { return total_order_key(a) < total_order_key(b); });
        // A focal length has one row per aperture, so it repeats. Removing repeats, which needs
        // the sort above, also keeps the divisor of t below from being zero.
        focals.erase(std::unique(focals.begin(), focals.end()), focals.end());
        std::optional<std::array<double, 3>> k;
        if (c.focal <= focals.front()) k = vignetting_terms(e.vignetting_rows, focals.front(), ap);
        else if (c.focal >= focals.back()) k = vignetting_terms(e.vignetting_rows, focals.back(), ap);
        else
            for (std::size_t i = 0; i + 1 < focals.size(); ++i)
                if (focals[i] <= c.focal && c.focal <= focals[i + 1]) {
                    // Interpolates along aperture within each neighbouring focal length first,
                    // then between the two. For 47 between 24 and 70, t = 23 / 46 = 0.5.
                    const auto k0 = vignetting_terms(e.vignetting_rows, focals[i], ap);
                    const auto k1 = vignetting_terms(e.vignetting_rows, focals[i + 1], ap);
                    const double t = (c.focal - focals[i]) / (focals[i + 1] - focals[i]);
                    k = std::array<double, 3>{k0[0] + t * (k1[0] - k0[0]), k0[1] + t * (k1[1] - k0[1]),
                                              k0[2] + t * (k1[2] - k0[2])};
                    break;
                }
        // One plus the three terms is the relative brightness at radius 1, and log2 turns it into
        // stops. The 0.2 floor keeps the logarithm away from zero and negative input. Terms that
        // sum to -0.5 give -1 stop, then 62.5, which rounds to 63.
        const double p = k ? std::log2(std::max(1 + (*k)[0] + (*k)[1] + (*k)[2], 0.2)) : 0.0;
        c.vignetting = slider(p / -1.6 * 100);
    }
    return c;
}

}  // namespace

// Text that does not parse, or has no "lenses" array, gives an empty table, so lookups find
// nothing instead of failing.
std::vector<LensEntry> parse_table(std::string_view json_text) {
    std::vector<LensEntry> table;
    const auto root = json::parse(json_text);
    const json::Object* o = root ? root->as_object() : nullptr;
    const json::Value* lenses = o ? o->find("lenses") : nullptr;
    const json::Array* list = lenses ? lenses->as_array() : nullptr;
    if (!list) return table;
    table.reserve(list->size());
    for (const json::Value& v : *list) {
        // A list element that is not an object still adds an empty entry, so table positions match
        // the list.
        LensEntry e;
        if (const json::Object* lens = v.as_object()) {
            e.maker = text_member(*lens, "m");
            e.model = text_member(*lens, "l");
            e.distortion_rows = rows_of<4>(lens->find("d"));
            e.vignetting_rows = rows_of<5>(lens->find("v"));
        }
        table.push_back(std::move(e));
    }
    return table;
}

// Built once under the static's initialisation guard; only read afterwards.
const std::vector<LensEntry>& lens_table() {
    static const std::vector<LensEntry> table = parse_table(embedded::codecs_lenses::find("lenses.json"));
    return table;
}

// Lowercases, separates numbers from units and joins what is left with single spaces: "EF24-70mm
// f/2.8L" becomes "ef 24-70 mm f/2.8l".
std::string normalize_name(std::string_view name) {
    const std::string lower = unicode_lower(name);
    const std::string_view s = lower;
    std::string spaced;
    spaced.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        spaced += s[i];
        if (i + 1 >= s.size()) break;
        const char a = s[i], b = s[i + 1];
        // A letter before a digit always splits. A digit before "f" or "mm" splits only where that
        // unit ends the word, so the "8l" of "2.8l" stays whole.
        const bool split = (is_lower(a) && is_digit(b)) || (is_digit(a) && b == 'f' && ends_word(s, i + 2)) ||
                           (is_digit(a) && s.substr(i + 1, 2) == "mm" && ends_word(s, i + 3));
        if (split) spaced += ' ';
    }
    std::string out;
    bool pending = false;
    for (const char c : spaced) {
        const bool keep = is_lower(c) || is_digit(c) || c == '.' || c == '+' || c == '/' || c == '-';
        if (!keep) {
            // A separator is only noted here and written before the next kept character. Runs
            // therefore collapse, and leading or trailing ones vanish.
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

// Splits the normalised name at spaces, "/" and "+", and drops words that tell lenses apart
// poorly. "EF24-70mm f/2.8L" gives "ef", "24-70" and "2.8l".
std::vector<std::string> name_tokens(std::string_view name) {
    const std::string n = normalize_name(name);
    std::vector<std::string> tokens;
    std::string piece;
    const auto flush = [&] {
        if (!piece.empty() && piece != "f" && piece != "mm" && piece != "lens" && piece != "compatibles")
            tokens.push_back(piece);
        piece.clear();
    };
    for (const char c : n) {
        if (is_lower(c) || is_digit(c) || c == '-' || c == '.') piece += c;
        else flush();
    }
    flush();
    return tokens;
}

// Rows hold focal length, aperture and three terms. The exact comparison of focal lengths works
// because correction_for takes its value from these same rows. No match gives zero terms, that is,
// no vignetting.
std::array<double, 3> vignetting_terms(const std::vector<std::array<double, 5>>& rows, double focal, double aperture) {
    std::vector<std::array<double, 5>> at;
    for (const auto& r : rows)
        if (r[0] == focal) at.push_back(r);
    if (at.empty()) return {};
    sort_by_first(at, 1);
    return interpolate<5, 3>(at, 1, 2, aperture);
}

namespace {

// An entry's names as the lookup compares them, made once per table rather than once per lookup.
struct PreparedEntry {
    std::string maker, model;         // normalised
    std::vector<std::string> tokens;  // of maker and model
};

// Entry i here belongs to table[i]; find_in indexes both with the same i, so nothing may be
// skipped.
std::vector<PreparedEntry> prepare(const std::vector<LensEntry>& table) {
    std::vector<PreparedEntry> out;
    out.reserve(table.size());
    for (const LensEntry& e : table)
        out.push_back({normalize_name(e.maker), normalize_name(e.model), name_tokens(e.maker + " " + e.model)});
    return out;
}

// Returns at once on an exact lens name, and otherwise the highest score, where a tie goes to the
// earlier entry. Entries are judged by camera name first, then by lens tokens.
std::optional<LensCorrection> find_in(const std::vector<LensEntry>& table, const std::vector<PreparedEntry>& prepared,
                                      std::string_view camera, std::string_view lens, std::optional<double> focal,
                                      std::optional<double> aperture) {
    const std::string c = normalize_name(camera), l = normalize_name(lens);
    if (c.empty() && l.empty()) return std::nullopt;
    const std::vector<std::string> lens_tokens = name_tokens(lens);
    std::vector<std::string> input_tokens = lens_tokens;
    for (auto& t : name_tokens(camera)) input_tokens.push_back(std::move(t));
    const auto focal_it = std::find_if(lens_tokens.begin(), lens_tokens.end(), is_focal_token);
    const std::optional<std::string> focal_token =
        focal_it == lens_tokens.end() ? std::nullopt : std::optional<std::string>(*focal_it);

    const LensEntry* best = nullptr;
    double best_score = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const LensEntry& e = table[i];
        const std::string& m = prepared[i].maker;
        const std::string& n = prepared[i].model;
        // Handles entries whose model contains the camera's name. Names of four characters or
        // fewer are left out, as they could turn up inside unrelated models. The score is at least
        // 10.5, while a token match reaches at most 9 when no token repeats.
        if (!c.empty() && c.size() > 4 && n.find(c) != std::string::npos) {
            const double score = 10 + 0.1 * double(c.size());
            if (score > best_score) best = &e, best_score = score;
            continue;
        }
        if (l.empty()) continue;
        // "maker model" without building it.
        const bool maker_and_model = l.size() == m.size() + 1 + n.size() && l.starts_with(m) && l[m.size()] == ' ' &&
                                     l.ends_with(n);
        // Ends the search even if an earlier entry already has a high score.
        if (n == l || maker_and_model) return correction_for(e, focal, aperture);
        const std::vector<std::string>& entry_tokens = prepared[i].tokens;
        // A focal length in the lens name is a hard condition: "50" never matches an entry that
        // has only "24-70".
        if (focal_token && !contains(entry_tokens, *focal_token)) continue;
        std::size_t matched = 0;
        for (const auto& t : lens_tokens) matched += contains(entry_tokens, t) ? 1 : 0;
        // Compares only the first word of the maker. This point alone cannot select an entry,
        // since two matched tokens are still needed.
        double score = !m.empty() && contains(input_tokens, m.substr(0, m.find(' '))) ? 1.0 : 0.0;
        if (matched >= 2) {
            // Three of four lens tokens found in a five-token entry, with the maker present, score
            // 1 + 5 * 0.75 + 3 * 3 / 5 = 6.55. The share of 0.75 passes the 0.6 limit.
            const double share = double(matched) / double(lens_tokens.size());
            score += 5 * share + 3 * double(matched) / double(std::max<std::size_t>(entry_tokens.size(), 1));
            if (score > best_score && share >= 0.6) best = &e, best_score = score;
        }
    }
    if (!best) return std::nullopt;
    return correction_for(*best, focal, aperture);
}

}  // namespace

std::optional<LensCorrection> find_correction_in(const std::vector<LensEntry>& table, std::string_view camera,
                                                 std::string_view lens, std::optional<double> focal,
                                                 std::optional<double> aperture) {
    return find_in(table, prepare(table), camera, lens, focal, aperture);
}

std::optional<LensCorrection> find_correction(std::string_view camera, std::string_view lens,
                                              std::optional<double> focal, std::optional<double> aperture) {
    // Initialised once, even with concurrent callers, and lens_table() is built first because this
    // depends on it.
    static const std::vector<PreparedEntry> prepared = prepare(lens_table());
    return find_in(lens_table(), prepared, camera, lens, focal, aperture);
}

}  // namespace vantorel::codecs::lensfun
