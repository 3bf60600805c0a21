// The text edit command parser: a sentence read clause by clause against the recipe, the
// changes it asks for, and one line per changed parameter.

#include "vantorel/ai/command.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "command_internal.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::ai::command {

namespace {

// finish picks one set by the language of the whole input.
struct Messages {
    std::string_view not_understood;  // {} is the input as typed, trimmed
    std::string_view already_set;
};

// Returned before the language is determined, so it has a single wording.
constexpr std::string_view kEmptyInput =
    "Type what you want to change, for example \"warmer\" or \"brighten the face\".";
constexpr Messages kEnglish{
    "\"{}\" is not something this can do. Try \"warmer\", \"make the sky bluer\", \"less noise\" or \"black and white\".",
    "The photo is already set like that.",
};
constexpr Messages kChinese{
    "没有听懂“{}”。可以说“暖一点”“天空更蓝”“降噪”或“黑白”。",
    "照片已经是这样了。",
};
constexpr std::string_view kAllEditsRemoved = "All edits removed";

// Spellings of black and white that must not be split at " and "; all become the word "bw".
constexpr std::array<std::string_view, 6> kBlackAndWhite{
    "black and white", "black & white", "black&white", "black n white", "b&w", "b & w",
};
// The spaces around the English words keep "sand" or "button" whole; the Chinese joins are matched
// anywhere, as that text is written without spaces.
constexpr std::array<std::string_view, 8> kClauseJoins{
    " and ", " then ", " but ", " also ", "然后", "并且", "同时", "而且",
};
constexpr std::u32string_view kSeparators = U",;，；。!！?？\n";

// Tools whose lines show the parameter label alone.
constexpr std::array<std::string_view, 4> kPlainLabelTools{"light", "color", "balance", "hsl"};

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Unicode lower case, with the typographic apostrophe and the full-width plus made plain.
std::string fold(std::string_view text) {
    std::u32string chars = decode_utf8(text);
    for (char32_t& c : chars) {
        c = to_lower(c);
        if (c == U'\u2019') c = U'\'';
        // The number code looks for the ASCII sign only, so without this a full-width plus would
        // not mark a relative change.
        if (c == U'\uFF0B') c = U'+';
    }
    return encode_utf8(chars);
}

// Separator characters, and a full stop not followed by a digit, become '|'.
std::string mark_separators(std::string_view text) {
    std::u32string chars = decode_utf8(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t& c = chars[i];
        if (kSeparators.find(c) != std::u32string_view::npos)
            c = U'|';
        else if (c == U'.' && !(i + 1 < chars.size() && is_ascii_digit(chars[i + 1])))
            c = U'|';
    }
    std::string out = encode_utf8(chars);
    // Runs on padded text, so a join at either end of the input is found too: " warmer and
    // brighter " becomes " warmer|brighter ". In the loop above "1.5" keeps its point, while the
    // one ending "warmer." becomes a separator.
    for (std::string_view join : kClauseJoins) out = replace_all(out, join, "|");
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
    // The size is tested first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "2stops" gives "2", "+1ev" "+1", "50%" "50".
std::string_view strip_units(std::string_view word) {
    auto strip = [&word](std::string_view suffix) {
        while (ends_with(word, suffix)) word.remove_suffix(suffix.size());
    };
    while (ends_with(word, "°") || ends_with(word, "%")) word.remove_suffix(ends_with(word, "%") ? 1 : 2);
    // Percent and degree signs are already gone here, so "2ev%" gives "2", while "2%ev" ends as
    // "2%" and is not read as a number.
    strip("stops");
    strip("stop");
    strip("ev");
    return word;
}

// A decimal number (optional sign, digits with an optional point, optional exponent) holding at
// least one digit and finite.
std::optional<double> parse_number(std::string_view text) {
    // from_chars would accept "inf" and "nan"; asking for a digit turns such words away.
    if (std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // from_chars takes a leading minus but no plus, so the plus is removed by hand and a second
    // one is refused.
    if (starts_with(text, "+")) text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole word must be used up, so "5k" is no number, and an out-of-range "1e999" fails
    // through ec.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool has_any(std::string_view clause, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word(clause, w); });
}

// Every word of the vocabulary, longest first, so that a phrase goes before the words in it.
const std::vector<std::string_view>& all_vocabulary_words() {
    // Built once, on first use. The views point into the vocabulary's own text, which therefore
    // has to stay in place and unchanged for the life of the process.
    static const std::vector<std::string_view> words = [] {
        const Vocabulary& v = vocabulary();
        std::vector<std::string_view> out;
        auto take = [&out](std::span<const std::string_view> list) { out.insert(out.end(), list.begin(), list.end()); };
        take(v.slight);
        take(v.strong);
        take(v.decrease);
        for (const RegionWords& row : v.regions) take(row.words);
        take(v.shadows);
        take(v.highlights);
        take(v.reset);
        take(v.reset_zh);
        for (const PhraseRow& row : v.phrases) take(row.words);
        take(v.phrase_modifiers);
        // Length is in UTF-8 bytes; equal lengths keep the order in which the lists were taken.
        std::stable_sort(out.begin(), out.end(),
                         [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
        return out;
    }();
    return words;
}

// Words that stay after the phrases were read: neither stop words nor vocabulary, Chinese filler
// characters dropped.
std::string leftover_text(std::string working) {
    for (std::string_view word : all_vocabulary_words()) remove_word(working, word);
    std::string joined;
    for (const std::string& word : content_words(working)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    // Filler is removed per character after joining, since Chinese words are not set apart by
    // spaces; the final trim clears blanks left at the ends.
    std::u32string chars = decode_utf8(joined);
    std::erase_if(chars, is_chinese_filler);
    return trim(encode_utf8(chars));
}

// A word with two letters or more, or a Chinese character.
bool is_meaningful(std::string_view leftover) {
    // Stray single letters and bare numbers do not count, so they are not reported beside a phrase
    // that worked.
    for (const std::string& word : clause_words(leftover)) {
        std::u32string chars = decode_utf8(word);
        if (std::count_if(chars.begin(), chars.end(), is_alphabetic) >= 2) return true;
        if (std::any_of(chars.begin(), chars.end(), is_chinese)) return true;
    }
    return false;
}

// Only edits, layers and geometry are emptied; whatever else the recipe holds stays as it was.
void clear_for_reset(Recipe& recipe) {
    recipe.edits.clear();
    recipe.layers.clear();
    recipe.geometry = Geometry{};
}

// The modifiers of one clause.
struct ClauseState {
    // Kept whole, for reading numbers, for the phrase context and for reporting a clause that did
    // nothing.
    std::string normalized;
    std::string working;  // recognised words removed
    bool has_number = false;
    // As typed, sign included; meaningful only with has_number.
    double number = 0;
    // True for an unsigned number right after "to" or "at": "to 20" sets the value, "to +20" moves
    // it.
    bool absolute = false;
    // Factor for steps given without a number: above 1 for strong words, below 1 for slight ones.
    double intensity = 1;
    // Factor for a typed number. It differs from sign only when that number is negative.
    double direction = 1;
    // -1 when the clause asks for less, by a decreasing word or by "too".
    double sign = 1;
    Region region = kWholePhoto;
    Tone tone = Tone::None;
    // Phrases that led to at least one change; zero lets a bare tone word act and decides how
    // leftovers are reported.
    int phrases = 0;
};

// Used for one input: read_clause for each clause in order, then finish once, which moves the plan
// out. It keeps a reference to the caller's recipe, so that recipe must outlive it and stay
// unchanged meanwhile.
class Parser {
public:
    Parser(const Recipe& recipe, bool chinese) : recipe_(recipe), running_(recipe), chinese_(chinese) {}

    void read_clause(const std::string& clause);
    std::expected<EditPlan, std::string> finish(std::string_view typed);

private:
    void read_number(ClauseState& s) const;
    void read_modifiers(ClauseState& s) const;
    void take_changes(ClauseState& s, std::vector<EditChange> changes);
    void read_tone_alone(ClauseState& s);
    std::vector<std::string> lines() const;

    const Recipe& recipe_;
    Recipe running_;  // the recipe with every change so far, so that steps add up
    bool chinese_;
    EditPlan plan_;
    // Resets and effective phrases over all clauses; zero makes finish answer that nothing was
    // understood.
    int recognised_ = 0;
};

// Takes the first word that parses as a number and ignores later ones. It reads the normalized
// clause but removes the word, unit included, from the working text, so a unit such as "%" is not
// left behind there.
void Parser::read_number(ClauseState& s) const {
    std::vector<std::string> words = clause_words(s.normalized);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::optional<double> number = parse_number(strip_units(word));
        if (!number) continue;
        s.has_number = true;
        s.number = *number;
        s.absolute = !starts_with(word, "+") && !starts_with(word, "-") && i > 0 &&
                     (words[i - 1] == "to" || words[i - 1] == "at");
        remove_word(s.working, word);
        return;
    }
}

void Parser::read_modifiers(ClauseState& s) const {
    const Vocabulary& v = vocabulary();
    // Has to run first, because direction below depends on the number's sign.
    read_number(s);

    // Slight words win when a clause holds both kinds. Chinese input takes a larger slight step,
    // 0.75 of the normal one.
    if (has_any(s.working, v.slight))
        s.intensity = chinese_ ? 0.75 : 0.5;
    else if (has_any(s.working, v.strong))
        s.intensity = 1.8;

    // "too warm" asks for the opposite; "too bright" and "too dark" are phrases of their own.
    bool negated = false;
    std::vector<std::string> words = clause_words(s.working);
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "too" && !starts_with(words[i + 1], "bright") && !starts_with(words[i + 1], "dark"))
            negated = true;

    // A decreasing word and "too" together still give -1; they do not cancel out.
    s.sign = has_any(s.working, v.decrease) || negated ? -1 : 1;
    // A negative number already carries its direction. With a decreasing word and -10, sign is -1
    // but direction stays 1, so the -10 is not turned into +10.
    s.direction = s.has_number && s.number < 0 ? 1 : s.sign;

    const RegionWords* region = nullptr;
    // The first matching row wins, so a clause addresses one region at most and the order of the
    // table decides between several.
    for (const RegionWords& row : v.regions) {
        if (has_any(s.working, row.words)) {
            region = &row;
            break;
        }
    }
    if (region != nullptr) s.region = region->region;
    // Shadows take precedence when both ranges are named.
    if (has_any(s.working, v.shadows))
        s.tone = Tone::Shadows;
    else if (has_any(s.working, v.highlights))
        s.tone = Tone::Highlights;

    // Removed only after every test above has read them, so that the phrase search does not meet
    // region and tone words again. Slight, strong and decreasing words stay in the working text
    // and are dropped later by leftover_text.
    if (region != nullptr)
        for (std::string_view w : region->words) remove_word(s.working, w);
    for (std::string_view w : v.shadows) remove_word(s.working, w);
    for (std::string_view w : v.highlights) remove_word(s.working, w);
}

void Parser::take_changes(ClauseState& s, std::vector<EditChange> changes) {
    // A phrase that yields no change is not counted, so the clause may still fall through to the
    // bare tone step or be reported.
    if (changes.empty()) return;
    for (EditChange& change : changes) {
        // Applied before the move below empties it. The next phrase or clause then starts from the
        // new value, which is how "warmer, warmer" adds up.
        apply_change(running_, change);
        plan_.changes.push_back(std::move(change));
    }
    ++s.phrases;
}

// A clause that names a tonal range and nothing else moves that range.
void Parser::read_tone_alone(ClauseState& s) {
    // If a phrase already acted, it received the tone through its context, and moving the range
    // here as well would apply the request twice.
    if (s.tone == Tone::None || s.phrases > 0) return;
    std::string_view key = s.tone == Tone::Shadows ? "shadows" : "highlights";
    double c = current_number(running_, "light", key, s.region);
    // From a current 10 with no number, a slight (0.5) decrease gives 10 - 12.5 = -2.5. A typed
    // -15 gives -5, a plain 15 with a decreasing word also gives -5, and "to 20" gives 20.
    double value = !s.has_number  ? c + s.intensity * 25 * s.sign
                   : s.absolute   ? s.number
                   : s.number < 0 ? c + s.number
                                  : c + s.number * s.direction;
    EditChange change;
    change.tool = "light";
    change.region = s.region;
    change.params.emplace_back(std::string(key), json_number(value));
    std::vector<EditChange> changes;
    changes.push_back(std::move(change));
    take_changes(s, std::move(changes));
}

// Works in a fixed order: modifiers, reset, phrases from the table, a tone word on its own, then
// whatever is left over. Each step relies on the words that earlier ones took out of the working
// text.
void Parser::read_clause(const std::string& clause) {
    const Vocabulary& v = vocabulary();
    ClauseState s;
    s.normalized = normalize_clause(clause);
    s.working = s.normalized;
    read_modifiers(s);

    // The reset_zh entries are searched as plain substrings, the others as words through has_any.
    bool reset = has_any(s.working, v.reset) ||
                 std::any_of(v.reset_zh.begin(), v.reset_zh.end(),
                             [&](std::string_view w) { return s.working.find(w) != std::string::npos; });
    if (reset) {
        plan_.reset = true;
        ++recognised_;
        // What comes after a reset starts from the cleared recipe; what came before is undone.
        plan_.changes.clear();
        clear_for_reset(running_);
        // The rest of a reset clause is not read, so changes meant to follow a reset must stand in
        // a clause of their own.
        return;
    }

    // Each row acts at most once per clause, through its first listed spelling that occurs. Taking
    // the words out stops later rows from matching them, so the order of the table sets the
    // precedence.
    for (const PhraseRow& row : v.phrases) {
        auto found = std::find_if(row.words.begin(), row.words.end(),
                                  [&](std::string_view w) { return has_word(s.working, w); });
        if (found == row.words.end()) continue;
        remove_word(s.working, *found);
        PhraseContext context;
        context.has_number = s.has_number;
        context.number = s.number;
        context.clause = s.normalized;
        // The running recipe, not the caller's, so a relative step builds on the clauses before
        // it.
        context.recipe = &running_;
        context.direction = s.direction;
        context.intensity = s.intensity;
        context.absolute = s.absolute;
        context.tone = s.tone;
        context.region = s.region;
        take_changes(s, phrase_changes(row, context));
    }
    read_tone_alone(s);

    // A clause that did nothing is listed whole, numbers and all, unless every word of it is a
    // stop word or in the vocabulary.
    if (s.phrases == 0) {
        if (!leftover_text(s.normalized).empty()) plan_.not_understood.push_back(clause);
    } else if (std::string leftover = leftover_text(s.working); is_meaningful(leftover)) {
        // Only the unread part is listed here, because the rest of the clause did take effect.
        plan_.not_understood.push_back(leftover);
    }
    recognised_ += s.phrases;
}

// Compares the state before the first change with the state after the last, so several steps on
// one parameter give one line from its first value to its final one. Two steps that cancel out
// give no line.
std::vector<std::string> Parser::lines() const {
    Recipe before = recipe_;
    // After a reset the old values are read as the tools' defaults, matching the cleared recipe
    // the changes were worked out from.
    if (plan_.reset) before.edits.clear();
    Recipe after = before;
    for (const EditChange& change : plan_.changes) apply_change(after, change);

    std::vector<std::string> out;
    if (plan_.reset) out.emplace_back(kAllEditsRemoved);
    // The views refer to strings inside plan_.changes, which this const method leaves untouched
    // while they are in use.
    std::vector<std::tuple<std::string_view, Region, std::string_view>> seen;
    for (const EditChange& change : plan_.changes) {
        const ToolSpec* row = tools::find(change.tool);
        const RegionInfo* region = region_info(change.region);
        std::string prefix = region != nullptr ? fmt::format("{}: ", region->label) : std::string();
        // An unknown tool is shown by its identifier.
        std::string_view tool_label = row != nullptr ? row->label : std::string_view(change.tool);
        const Edit* existing = find_edit(before.edits, change.tool, change.region);
        // A disabled edit counts as absent, in line with current_value, which reads defaults for
        // it.
        bool was_active = existing != nullptr && existing->enabled;

        for (const auto& [key, value] : change.params) {
            auto id = std::make_tuple(std::string_view(change.tool), change.region, std::string_view(key));
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            seen.push_back(id);

            json::Value old_value = current_value(before.edits, change.tool, change.region, key);
            json::Value new_value = current_value(after.edits, change.tool, change.region, key);
            const bool* new_bool = new_value.as_bool();
            if (old_value == new_value) {
                // The value equals its default, but no active edit existed before, so switching
                // the tool on is itself the change worth a line.
                if (!was_active && new_bool != nullptr && *new_bool) out.push_back(fmt::format("{}{} on", prefix, tool_label));
                continue;
            }
            // A switch tool without an active edit is off already: turning it off changes nothing.
            if (!was_active && row != nullptr && row->switchable && key == "enabled" && new_bool != nullptr &&
                !*new_bool)
                continue;

            const ToolParam* param = row != nullptr ? row->param(key) : nullptr;
            // Without a known parameter the raw key serves as the label.
            std::string label = param != nullptr ? std::string(param->label) : key;
            if (change.tool == "hsl") {
                // The key's last letter picks the word added to an HSL label. The empty check is
                // needed because back() is undefined on an empty string.
                char last = key.empty() ? '\0' : key.back();
                label += last == 'S' ? " saturation" : last == 'L' ? " luminance" : last == 'H' ? " hue" : "";
            }
            // Keeps a name from appearing twice when the tool and its parameter share a label,
            // whatever the case of the letters.
            bool plain = equals_ignoring_ascii_case(label, tool_label) ||
                         std::find(kPlainLabelTools.begin(), kPlainLabelTools.end(), change.tool) !=
                             kPlainLabelTools.end();
            std::string shown = plain ? label : fmt::format("{} {}", tool_label, ascii_lower(label));
            out.push_back(fmt::format("{}{} {} → {}", prefix, shown, value_text(old_value), value_text(new_value)));
        }
    }
    return out;
}

std::expected<EditPlan, std::string> Parser::finish(std::string_view typed) {
    const Messages& messages = chinese_ ? kChinese : kEnglish;
    // Something must have been recognised, and the plan must hold a change or a reset; otherwise
    // the trimmed input is quoted back in the chosen language.
    if (recognised_ == 0 || (plan_.changes.empty() && !plan_.reset))
        return std::unexpected(fmt::format(fmt::runtime(messages.not_understood), trim(typed)));
    plan_.lines = lines();
    // No lines without a reset means that every requested value was in place already, which is
    // reported as an error, not as an empty plan.
    if (!plan_.reset && plan_.lines.empty()) return std::unexpected(std::string(messages.already_set));
    // Moves the member out, so the lines had to be built before this and the parser is spent
    // afterwards.
    return std::move(plan_);
}

}  // namespace

// Looks first in an enabled edit of the tool and region, then in the tool's defaults, and ends
// with a default-constructed value. Returned by value because the defaults are a local object.
json::Value current_value(const std::vector<Edit>& edits, std::string_view tool, Region region,
                          std::string_view key) {
    const Edit* edit = find_edit(edits, tool, region);
    if (edit != nullptr && edit->enabled) {
        if (const json::Value* value = edit->params.find(key)) return *value;
    }
    json::Object defaults = tools::default_params(tool);
    if (const json::Value* value = defaults.find(key)) return *value;
    return json::Value();
}

std::string value_text(const json::Value& value) {
    if (const bool* b = value.as_bool()) return *b ? "on" : "off";
    if (const json::Number* n = value.as_number()) {
        double x = n->to_f64() + 0.0;  // no "-0"
        // Whole numbers go without decimals, others with two: 20 gives "20" and 0.5 gives "0.50".
        if (x == std::trunc(x)) return fmt::format("{:.0f}", x);
        std::string text = fmt::format("{:.2f}", x);
        // A small negative such as -0.001 rounds to "-0.00"; the sign is dropped.
        return text == "-0.00" ? "0.00" : text;
    }
    return json::to_string(value);
}

std::expected<EditPlan, std::string> parse_command(std::string_view text, const Recipe& recipe) {
    std::string trimmed = trim(fold(text));
    if (trimmed.empty()) return std::unexpected(std::string(kEmptyInput));
    // One Chinese character anywhere settles the language of the whole input, which affects the
    // messages and the size of a slight step.
    Parser parser(recipe, holds_chinese(trimmed));

    std::string padded = " " + trimmed + " ";
    // Must come before mark_separators, or "black and white" would be cut in two at " and ". The
    // padding above lets joins match at the very start and end.
    for (std::string_view spelling : kBlackAndWhite) padded = replace_all(padded, spelling, "bw");
    for (const std::string& clause : split_clauses(mark_separators(padded))) parser.read_clause(clause);
    // Gets the text as typed, not the folded copy, so an error quotes the user's own spelling.
    return parser.finish(text);
}

// The recipe is changed only once the whole text has given a plan; on an error it is left as it
// was.
std::expected<std::vector<std::string>, std::string> run_command(Recipe& recipe, std::string_view text) {
    auto plan = parse_command(text, recipe);
    if (!plan) return std::unexpected(std::move(plan.error()));
    apply_plan(recipe, *plan);
    return std::move(plan->lines);
}

std::string applied_text(std::span<const std::string> lines) {
    return fmt::format("Applied: {}", fmt::join(lines, ", "));
}

}  // namespace vantorel::ai::command
