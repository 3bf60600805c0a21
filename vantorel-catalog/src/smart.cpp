/*
 * Turns stored filters into SQL conditions on the photo table, and converts rule values to and
 * from the text an editor shows. A filter is read from JSON into rules; each rule looks up its
 * field in one table, whose family picks the builder of its condition, and the conditions are
 * joined with AND or OR. Conditions carry their values as positional parameters, so text and
 * parameter order have to stay in step throughout. They name columns through the alias p, which
 * the enclosing query must give to photo. Database failures travel apart from rules that cannot be
 * used, which carry a message for the user.
 */
#include "vantorel/catalog/smart.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::catalog {
namespace {

constexpr std::string_view kNeedsNumber = "A rule of this filter needs a number.";
constexpr std::string_view kTextOperator = "This filter compares text with a number. Choose \"is\" or \"contains\".";
constexpr std::string_view kUnknownField = "This filter has a rule the app does not know. Remove it and try again.";

constexpr std::array<std::string_view, 5> kNumberOps{"is", "not", "atLeast", "atMost", "between"};
constexpr std::array<std::string_view, 4> kTextOps{"is", "not", "has", "hasNot"};
constexpr std::array<std::string_view, 2> kYesNoOps{"is", "not"};

// The family decides both the operators offered for a field and the way its values are compared.
enum class Family : std::uint8_t { Number, Text, YesNo, Keyword, Person };

struct FieldRow {
    std::string_view key;
    std::string_view label;
    Family family;
    std::string_view column;  // empty for keyword and person
};

// The single source for field keys, labels and columns. Stored filters refer to fields by key, so
// renaming a key turns their rules into unknown ones. The column is spliced into the SQL as it
// stands and may be an expression, as for orientation, which is worked out from width and height:
// 4000 by 3000 gives 'landscape'.
constexpr auto kFields = std::to_array<FieldRow>({
    {"rating", "Rating", Family::Number, "p.rating"},
    {"flag", "Flag", Family::Text, "p.flag"},
    {"label", "Color label", Family::Text, "p.label"},
    {"favorite", "Favorite", Family::YesNo, "p.favorite"},
    {"edited", "Edited", Family::YesNo, "p.edited"},
    {"camera", "Camera", Family::Text, "p.camera"},
    {"lens", "Lens", Family::Text, "p.lens"},
    {"iso", "ISO", Family::Number, "p.iso"},
    {"aperture", "Aperture", Family::Number, "p.aperture"},
    {"shutter", "Shutter (s)", Family::Number, "p.shutter"},
    {"focal", "Focal length", Family::Number, "p.focal"},
    {"takenAt", "Capture time (ms)", Family::Number, "p.taken"},
    {"addedAt", "Import time (ms)", Family::Number, "p.added"},
    {"keyword", "Keyword", Family::Keyword, ""},
    {"kind", "Type (raw/image/video)", Family::Text, "p.kind"},
    {"ext", "Extension", Family::Text, "p.ext"},
    {"folder", "Folder", Family::Text, "p.folder"},
    {"name", "File name", Family::Text, "p.name"},
    {"title", "Title", Family::Text, "p.title"},
    {"orientation", "Orientation", Family::Text,
     "CASE WHEN p.width > p.height THEN 'landscape' WHEN p.width < p.height THEN 'portrait' ELSE 'square' END"},
    {"person", "Person id", Family::Person, ""},
});

const FieldRow* find_field(std::string_view key) {
    for (const FieldRow& f : kFields)
        if (f.key == key) return &f;
    return nullptr;
}

// Keyword shares the text operators, and person takes only "is" and "not". This list is for the
// editor; the SQL builders decide for themselves what to do with an operator outside it.
constexpr std::span<const std::string_view> ops_of(Family family) {
    switch (family) {
        case Family::Number: return kNumberOps;
        case Family::YesNo:
        case Family::Person: return kYesNoOps;
        case Family::Text:
        case Family::Keyword: break;
    }
    return kTextOps;
}

// ---- JSON reading ----

constexpr std::array<json::RecordField, 3> kRuleFields{{{"field"}, {"op"}, {"value"}}};
constexpr std::array<json::RecordField, 2> kFilterFields{{{"match", true}, {"rules", true}}};

json::Result<Rule> read_rule(json::TextReader& r) {
    return json::read_record<Rule>(r, {"struct Rule", "struct Rule with 3 elements"}, kRuleFields,
                                   [](json::TextReader& s, Rule& rule, std::size_t i) -> json::Result<void> {
                                       // The index is the position in kRuleFields, so the cases
                                       // must follow the order of that array. The value is kept as
                                       // whatever JSON it is and is only interpreted when the SQL
                                       // is built.
                                       switch (i) {
                                           case 0: return json::assign(s.string(), rule.field);
                                           case 1: return json::assign(s.string(), rule.op);
                                           default: return json::assign(s.value(), rule.value);
                                       }
                                   });
}

// ---- Values of rules ----

// Every value of a rule: the elements of an array (one level), else the value alone.
std::vector<json::Value> value_list(const json::Value& value) {
    if (const json::Array* arr = value.as_array()) return *arr;
    return {value};
}

// A string is given bare, without the JSON quotes, so that it can be compared with a column;
// another value gives its JSON text, as 5 gives "5".
std::string value_as_text(const json::Value& v) {
    if (const std::string* s = v.as_string()) return *s;
    return json::to_string(v);
}

// A JSON number, a boolean, or a string that trims to a decimal number; none otherwise and for
// results that are not finite.
std::optional<double> value_number(const json::Value& v) {
    std::optional<double> out;
    if (const json::Number* n = v.as_number())
        out = n->to_f64();
    else if (const bool* b = v.as_bool())
        out = *b ? 1.0 : 0.0;
    else if (const std::string* s = v.as_string())
        out = parse_decimal(trim_unicode(*s));
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

// Casting a double outside the range of int64 is undefined, hence the clamping: 1e19 gives the
// largest int64. The upper test is >= because 2^63 itself does not fit, while -2^63 does and
// passes through to the cast. The value must not be NaN, which would slip past both tests;
// person_id hands over finite numbers only.
std::int64_t saturating_i64(double value) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Gives 1 for true, the number 1, the string "true" in exactly that spelling, and a string that
// trims to the number 1. Anything else gives 0, including "yes", 2 and null.
std::int64_t truth_value(const json::Value& v) {
    if (const bool* b = v.as_bool()) return *b ? 1 : 0;
    if (const json::Number* n = v.as_number()) return n->to_f64() == 1.0 ? 1 : 0;
    if (const std::string* s = v.as_string()) {
        if (*s == "true") return 1;
        auto parsed = parse_decimal(trim_unicode(*s));
        return parsed && *parsed == 1.0 ? 1 : 0;
    }
    return 0;
}

std::int64_t person_id(const json::Value& v) {
    auto number = value_number(v);
    // Ids that SQLite assigns start at 1, so -1 stands for nobody: "is" then finds no photo and
    // "not" finds them all. A fraction is cut off, so 3.9 means person 3.
    if (!number) return -1;
    return saturating_i64(std::trunc(*number));
}

// The ids of the keywords that the text names as a whole, as one level of its path, or, with
// `contains`, anywhere; as the IN list of the condition.
Result<std::string> keyword_ids(sql::Connection& conn, const std::string& text, bool contains) {
    // Levels of a keyword path are separated by "|". The text "Birds" finds "Birds", "Birds|Owl",
    // "Animals|Birds" and "Animals|Birds|Owl", but "Birdsong" only with `contains`. Escaping keeps
    // a "%" or "_" in the text from acting as a wildcard.
    const std::string esc = escape_like(text);
    auto rows = conn.rows<std::int64_t>(
        "SELECT id FROM keyword WHERE name = ?1 OR name LIKE ?2 ESCAPE '\\' OR name LIKE ?3 ESCAPE '\\' "
        "OR name LIKE ?4 ESCAPE '\\' OR (?5 AND name LIKE ?6 ESCAPE '\\')",
        text, esc + "|%", "%|" + esc, "%|" + esc + "|%", static_cast<std::int64_t>(contains ? 1 : 0), "%" + esc + "%");
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::string ids;
    for (const auto& [id] : *rows) {
        if (!ids.empty()) ids += ',';
        ids += std::to_string(id);
    }
    // With no keyword found the list is NULL, and since "keyword IN (NULL)" is never true, the
    // condition built from it selects no photo.
    return ids.empty() ? "NULL" : ids;
}

// A condition without parameters: "0" matches nothing, "1" matches everything, and other texts
// must already hold all their values.
SqlCondition fixed(std::string text) { return SqlCondition{std::move(text), {}}; }

}  // namespace

// ---- Rule ----

namespace {

// Each value must be a number, even one the operator goes on to ignore; a single bad value makes
// the rule unusable. An operator other than the three named below is treated as a comparison for
// equality, negated when `negate` is set.
RuleCondition number_condition(const std::string& c, const std::string& op, std::span<const json::Value> values,
                               bool negate) {
    std::vector<double> numbers;
    numbers.reserve(values.size());
    for (const json::Value& v : values) {
        auto n = value_number(v);
        if (!n) return std::unexpected(std::string(kNeedsNumber));
        numbers.push_back(*n);
    }
    if (op == "atLeast" || op == "atMost") {
        // Only the first value counts here, and an empty list compares with 0.
        const double first = numbers.empty() ? 0.0 : numbers.front();
        return SqlCondition{c + (op == "atLeast" ? " >= ?" : " <= ?"), {first}};
    }
    if (op == "between") {
        // A range with one bound missing matches nothing. Bounds may come in either order: 800 and
        // 100 give BETWEEN 100 AND 800, where SQL would find nothing for the order as typed.
        if (numbers.size() < 2) return fixed("0");
        const double lo = std::min(numbers[0], numbers[1]);
        const double hi = std::max(numbers[0], numbers[1]);
        return SqlCondition{c + " BETWEEN ? AND ?", {lo, hi}};
    }
    // The values are wrapped again as JSON numbers, so a string such as "400" has become 400 and
    // as_number() below cannot be null.
    std::vector<json::Value> as_numbers(numbers.begin(), numbers.end());
    return smart::match_values(as_numbers, negate, [&](const json::Value& v) {
        const double n = v.as_number()->to_f64();
        // Equality allows for rounding in stored fractions. The tolerance is one millionth of the
        // value but at least 1e-6: a shutter of 1/3 s is found by 0.333333, which is off by about
        // 3.3e-7, and for a focal length of 50 the tolerance is 0.00005. The number is bound
        // twice, once for each "?".
        return SqlCondition{"abs(" + c + " - ?) <= 1e-6 * max(1, abs(?))", {n, n}};
    });
}

// Compares without regard to the case of ASCII letters, through NOCASE for "is" and through the
// default behaviour of LIKE for "has". Operators meant for numbers, such as "atLeast", give the
// message that asks for another operator.
RuleCondition text_condition(const std::string& c, const std::string& op, std::span<const json::Value> values,
                             bool negate) {
    if (op == "is" || op == "not") {
        return smart::match_values(values, negate, [&](const json::Value& v) {
            return SqlCondition{c + " = ? COLLATE NOCASE", {value_as_text(v)}};
        });
    }
    if (op == "has" || op == "hasNot") {
        return smart::match_values(values, negate, [&](const json::Value& v) {
            // The text "50%" becomes the pattern "%50\%%", in which only the outer signs are
            // wildcards. An empty text gives "%%", which matches any text.
            std::string pattern(1, '%');
            pattern += escape_like(value_as_text(v));
            pattern += '%';
            return SqlCondition{c + " LIKE ? ESCAPE '\\'", {std::move(pattern)}};
        });
    }
    return std::unexpected(std::string(kTextOperator));
}

// Every keyword value's id list is read first, so that a failing read fails the rule.
Result<SqlCondition> keyword_condition(sql::Connection& conn, const std::string& op,
                                       std::span<const json::Value> values, bool negate) {
    const bool contains = op == "has" || op == "hasNot";
    // The finished id lists travel as JSON strings because match_values hands JSON values to its
    // builder; as_string() there is therefore never null.
    std::vector<json::Value> lists;
    lists.reserve(values.size());
    for (const json::Value& v : values) {
        auto ids = keyword_ids(conn, value_as_text(v), contains);
        if (!ids) return std::unexpected(std::move(ids.error()));
        lists.emplace_back(std::move(*ids));
    }
    return smart::match_values(lists, negate, [](const json::Value& ids) {
        // The list is spliced in rather than bound. It holds only integers read from the keyword
        // table, or NULL, and no text from the rule.
        return fixed("p.id IN (SELECT photo FROM photo_keyword WHERE keyword IN (" + *ids.as_string() + "))");
    });
}

}  // namespace

// The result has two layers. The outer error is a failed database read, which only keyword rules
// can cause here; the inner one is a message about the rule itself, such as an unknown field.
// Callers must test both before they use the condition.
Result<RuleCondition> Rule::to_sql(sql::Connection& conn) const {
    const FieldRow* row = find_field(field);
    if (row == nullptr) return RuleCondition(std::unexpected(std::string(kUnknownField)));
    const std::vector<json::Value> values = value_list(value);
    const bool negate = op == "not" || op == "hasNot";
    const std::string c(row->column);
    switch (row->family) {
        case Family::Number: return number_condition(c, op, values, negate);
        case Family::Text: return text_condition(c, op, values, negate);
        case Family::YesNo:
            // Operators other than "not" and "hasNot" act as "is" here, and likewise for a person.
            return smart::match_values(values, negate, [&](const json::Value& v) {
                return SqlCondition{c + " = ?", {truth_value(v)}};
            });
        case Family::Person:
            return smart::match_values(values, negate, [](const json::Value& v) {
                // A face marked hidden does not count, so a photo whose only face of this person
                // is hidden fails "is" and passes "not".
                return SqlCondition{"p.id IN (SELECT photo FROM face WHERE person = ? AND hidden = 0)", {person_id(v)}};
            });
        case Family::Keyword: {
            auto condition = keyword_condition(conn, op, values, negate);
            if (!condition) return std::unexpected(std::move(condition.error()));
            return RuleCondition(std::move(*condition));
        }
    }
    // Each family returns inside the switch, so this is reached only with a value outside the
    // enum.
    return RuleCondition(std::unexpected(std::string(kUnknownField)));
}

// ---- Filter ----

Result<std::optional<std::string>> Filter::validate(sql::Connection& conn) const {
    // Stops at the first rule that cannot be used and returns its message as a successful result;
    // an empty optional means that each rule gave a condition. A failed database read is the error
    // of the result instead.
    for (const Rule& rule : rules) {
        auto condition = rule.to_sql(conn);
        if (!condition) return std::unexpected(std::move(condition.error()));
        if (!*condition) return std::optional<std::string>(std::move(condition->error()));
    }
    return std::optional<std::string>();
}

json::Result<Filter> Filter::read_json(std::string_view text) {
    json::TextReader r(text);
    auto filter = json::read_record<Filter>(
        r, {"struct Filter", "struct Filter with 2 elements"}, kFilterFields,
        [](json::TextReader& s, Filter& f, std::size_t i) -> json::Result<void> {
            // As with rules, the index follows the order of kFilterFields.
            return i == 0 ? json::assign(s.string(), f.match) : json::assign(read_rules(s), f.rules);
        });
    if (!filter) return filter;
    VANTOREL_TRY(r.finish());
    return filter;
}

// Uses the same keys as kRuleFields and kFilterFields; a key changed here alone would make
// read_json miss it in newly stored filters.
std::string Filter::to_json() const {
    json::Array list;
    list.reserve(rules.size());
    for (const Rule& rule : rules) {
        json::Object r;
        r.insert_or_assign("field", rule.field);
        r.insert_or_assign("op", rule.op);
        r.insert_or_assign("value", rule.value);
        list.emplace_back(std::move(r));
    }
    json::Object f;
    f.insert_or_assign("match", match);
    f.insert_or_assign("rules", std::move(list));
    return json::to_string(json::Value(std::move(f)));
}

json::Result<std::vector<Rule>> read_rules(json::TextReader& reader) {
    return json::read_list<json::TextReader, Rule>(reader, "a sequence", read_rule);
}

// Puts a backslash before each LIKE wildcard and each backslash, so "a_b" becomes "a\_b". The
// result means the literal text only in a LIKE that also says ESCAPE '\', since SQLite has no
// default escape character.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 4);
    for (char ch : text) {
        if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
        out += ch;
    }
    return out;
}

// ---- Editor conversions and joining ----

namespace smart {

namespace {
// Derives the editor's field list from kFields at compile time, so a field added there shows up
// with its operators without a second list to keep up.
constexpr std::array<FieldSpec, kFields.size()> make_fields() {
    std::array<FieldSpec, kFields.size()> out{};
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = {kFields[i].key, kFields[i].label, ops_of(kFields[i].family)};
    return out;
}
constexpr std::array<FieldSpec, kFields.size()> kFieldSpecs = make_fields();
}  // namespace

const std::span<const FieldSpec> FIELDS = kFieldSpecs;

std::span<const std::string_view> ops_for_field(std::string_view key) {
    const FieldRow* row = find_field(key);
    // An unknown key gets the text operators, so an editor still has something to offer; to_sql is
    // what rejects the field.
    return row ? ops_of(row->family) : std::span<const std::string_view>(kTextOps);
}

std::string_view op_label(std::string_view op) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"is", "is"},          {"not", "is not"},        {"has", "contains"},     {"hasNot", "does not contain"},
        {"atLeast", "is at least"}, {"atMost", "is at most"}, {"between", "is between"},
    };
    for (const auto& [key, label] : kLabels)
        if (key == op) return label;
    return "?";
}

// Joins the elements of an array for display, so [100, 800] reads "100, 800". value_from_text
// splits at the commas again.
std::string value_text(const json::Value& value) {
    if (const json::Array* arr = value.as_array()) {
        std::string out;
        for (std::size_t i = 0; i < arr->size(); ++i) {
            if (i > 0) out += ", ";
            out += value_as_text((*arr)[i]);
        }
        return out;
    }
    return value_as_text(value);
}

// For the yes/no fields only "0", "no" and "false" mean false, in any case and with blanks around
// them; other text, even empty text, means true. For the remaining fields the text is a
// comma-separated list.
json::Value value_from_text(std::string_view key, std::string_view op, std::string_view text) {
    if (key == "favorite" || key == "edited") {
        const std::string lower = unicode_lower(trim_unicode(text));
        return json::Value(!(lower == "0" || lower == "no" || lower == "false"));
    }
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part =
            trim_unicode(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Blank parts are dropped, so "400, ,800" gives two values and a text of blanks and commas
        // gives an empty list.
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    json::Array values;
    values.reserve(parts.size());
    const bool numbers = numeric_column(key).has_value() || key == "person";
    for (std::string_view part : parts) {
        // A part that is no number stays as text instead of being lost. For a numeric field
        // number_condition then reports it, and for a person it leads to the id -1.
        if (numbers) {
            if (auto n = parse_decimal(part))
                values.emplace_back(*n);  // not finite: null
            else
                values.emplace_back(part);
        } else {
            values.emplace_back(part);
        }
    }
    // A single value is returned bare, except for a numeric "between", which stays an array: "100"
    // gives [100], a range still short of its second bound.
    if (values.size() == 1 && !(numbers && op == "between")) return std::move(values.front());
    return json::Value(std::move(values));
}

// album_sql joins with OR only for "any", so this word, like any other, means that each rule must
// hold.
std::string_view default_match() { return "all"; }

std::optional<std::string_view> numeric_column(std::string_view key) {
    const FieldRow* row = find_field(key);
    if (row == nullptr || row->family != Family::Number) return std::nullopt;
    return row->column;
}

// The values are alternatives, and `negate` turns the whole group round, so "not" with two values
// means neither of them. An empty list matches nothing, negated or not.
SqlCondition match_values(std::span<const json::Value> values, bool negate, const ConditionBuilder& build) {
    if (values.empty()) return fixed("0");
    std::vector<SqlCondition> conditions;
    conditions.reserve(values.size());
    for (const json::Value& v : values) conditions.push_back(build(v));
    SqlCondition joined = join_conditions(conditions, "OR");
    // A NULL column makes the comparison NULL, and NOT NULL is still NULL, which would drop the
    // photo. With coalesce a photo without an ISO value passes "iso not 400".
    if (negate) joined.sql = "NOT coalesce(" + joined.sql + ", 0)";
    return joined;
}

// Without conditions the result is "1", the opposite of the "0" that match_values gives for no
// values.
SqlCondition join_conditions(std::span<const SqlCondition> conditions, std::string_view word) {
    if (conditions.empty()) return fixed("1");
    SqlCondition out;
    const std::string sep = fmt::format(" {} ", word);
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i > 0) out.sql += sep;
        // The parentheses keep an OR inside one condition from mixing with an AND between
        // conditions.
        out.sql += '(';
        out.sql += conditions[i].sql;
        out.sql += ')';
        // The "?" marks are bound by position, so parameters must be appended in the order of the
        // texts: "(p.rating >= ?) AND (p.favorite = ?)" goes with 3, then 1.
        out.params.insert(out.params.end(), conditions[i].params.begin(), conditions[i].params.end());
    }
    return out;
}

}  // namespace smart

// ---- Albums ----

Result<SqlCondition> Catalog::album_sql(sql::Connection& conn, std::int64_t album, std::uint8_t depth) {
    auto found = conn.first_row<std::string, std::optional<std::string>>("SELECT kind, filter FROM album WHERE id = ?1", album);
    if (!found) return std::unexpected(std::move(found.error()));
    // An album without a row matches nothing. The depth limit ends the recursion even if parents
    // form a loop, which the schema does not rule out; counted from 0, levels 0 to 8 are expanded.
    if (!*found || depth >= 9) return fixed("0");
    const auto& [kind, filter_text] = **found;

    if (kind == "smart") {
        if (!filter_text) return fixed("1");
        auto filter = Filter::read_json(*filter_text);
        // A smart album with no filter, one that does not parse or one without rules sets no limit
        // and matches every photo.
        if (!filter || filter->rules.empty()) return fixed("1");
        std::vector<SqlCondition> conditions;
        conditions.reserve(filter->rules.size());
        for (const Rule& rule : filter->rules) {
            auto condition = rule.to_sql(conn);
            if (!condition) return std::unexpected(std::move(condition.error()));
            // An unusable rule becomes "0" rather than an error: when each rule must hold the
            // album is then empty, and with "any" the other rules still decide.
            conditions.push_back(*condition ? std::move(**condition) : fixed("0"));
        }
        return smart::join_conditions(conditions, filter->match == "any" ? "OR" : "AND");
    }
    if (kind == "group") {
        auto children = conn.rows<std::int64_t>("SELECT id FROM album WHERE parent = ?1", album);
        if (!children) return std::unexpected(std::move(children.error()));
        if (children->empty()) return fixed("0");
        std::vector<SqlCondition> conditions;
        conditions.reserve(children->size());
        for (const auto& [child] : *children) {
            auto condition = album_sql(conn, child, static_cast<std::uint8_t>(depth + 1));
            if (!condition) return condition;
            conditions.push_back(std::move(*condition));
        }
        // A group is the union of its children; a photo in two of them still appears once, because
        // the condition tests the photo and joins no rows.
        return smart::join_conditions(conditions, "OR");
    }
    // Any other kind is an album whose photos are listed one by one in album_photo; albums below
    // it are not looked at.
    return SqlCondition{"p.id IN (SELECT photo FROM album_photo WHERE album = ?)", {album}};
}

}  // namespace vantorel::catalog
