#pragma once

// Pieces of the command parser shared by its source files and its tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/ai/command_plan.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::ai::command {

// ---- characters and clause texts (command_text.cpp) -----------------------------------------

// UTF-8 to code points; each maximal ill-formed sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

// Unicode classes as the C.UTF-8 locale has them; white space is the shared White_Space test.
bool is_alphabetic(char32_t c);
bool is_alphanumeric(char32_t c);
char32_t to_lower(char32_t c);
// The unified CJK ideographs U+4E00 to U+9FFF.
bool is_chinese(char32_t c);
bool holds_chinese(std::string_view text);

// Without white space at either end.
std::string trim(std::string_view text);
// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Kept: ASCII letters and digits, "%&+-.", other letters and digits; everything else is a space.
// Words joined by single spaces with one space before and after.
std::string normalize_clause(std::string_view text);
// Every occurrence of the word removed (a whole word for ASCII words, anywhere for others).
void remove_word(std::string& clause, std::string_view word);
// The trimmed, non-empty pieces between '|' characters.
std::vector<std::string> split_clauses(std::string_view text);
// The space-separated words of a clause.
std::vector<std::string> clause_words(std::string_view clause);
// The words that are not stop words and hold at least one letter or digit.
std::vector<std::string> content_words(std::string_view clause);

// ---- vocabulary (command_vocabulary.cpp) ----------------------------------------------------

enum class PhraseKind : std::uint8_t {
    BlackAndWhite, Sepia, Cinematic, Matte, GoldenHour, Dramatic, HighKey, Teeth, DarkCircles, Eyes,
    Blemish, Smooth, Bokeh, Dehaze, Noise, Grain, Sharp, Clarity, Glow, Vignette, Warm, Cool,
    Temperature, Colour, Saturation, Muted, Contrast, Flat, Whites, Blacks, OverExposed, UnderExposed,
    Brighter, Darker, Softer,
};

struct PhraseRow {
    std::span<const std::string_view> words;  // tried in order
    PhraseKind kind;
    double hue = 0;               // colour rows only, degrees
    std::string_view colour = {};  // colour rows only: "red" ... "magenta"
};

struct RegionWords {
    Region region;
    std::span<const std::string_view> words;
};

struct Vocabulary {
    std::span<const std::string_view> slight;
    std::span<const std::string_view> strong;
    std::span<const std::string_view> decrease;
    std::span<const RegionWords> regions;        // in the order they are tried
    std::span<const std::string_view> shadows;
    std::span<const std::string_view> highlights;
    std::span<const std::string_view> reset;     // whole words
    std::span<const std::string_view> reset_zh;  // found anywhere
    std::span<const std::string_view> stop_words;
    std::u32string_view chinese_filler;
    std::span<const PhraseRow> phrases;          // in the order they are tried
    // Words the phrase rules read from a clause beside its phrase word ("bigger eyes", "色彩淡").
    std::span<const std::string_view> phrase_modifiers;
};

const Vocabulary& vocabulary();

bool is_stop_word(std::string_view word);
bool is_chinese_filler(char32_t c);

// ---- phrase rules (command_phrases.cpp) -----------------------------------------------------

struct PhraseContext {
    bool has_number = false;
    double number = 0;
    std::string_view clause;  // the normalised clause with all its words
    const Recipe* recipe = nullptr;
    double direction = 1;  // +1 or -1
    double intensity = 1;  // 0.5, 0.75, 1.0 or 1.8
    bool absolute = false;
    Tone tone = Tone::None;
    Region region = kWholePhoto;
};

// The one to three changes of a matched phrase row.
std::vector<EditChange> phrase_changes(const PhraseRow& row, const PhraseContext& context);

// The value a change starts from: the enabled edit's value, else the tool's default, else 0.
double current_number(const Recipe& recipe, std::string_view tool, std::string_view key, Region region);

// A computed value as stored: a whole number within 1e-9 as an integer, else two decimals;
// null when not finite.
json::Value json_number(double x);

// ---- lines (command.cpp) --------------------------------------------------------------------

// The value in the enabled edit for (tool, region), else the tool's default, else null.
json::Value current_value(const std::vector<Edit>& edits, std::string_view tool, Region region,
                          std::string_view key);

// "on"/"off", a number with no decimals when whole and two otherwise, else compact JSON.
std::string value_text(const json::Value& value);

}  // namespace vantorel::ai::command
