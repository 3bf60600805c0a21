#pragma once

// Smart-album filters: rules over photo fields turned into one SQL condition with bound values,
// the album dialog's field table and value conversions, and the reading and writing of the
// stored filter JSON.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantorel/catalog/error.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/json_record.hpp"

namespace vantorel::catalog {

namespace sql {
class Connection;
}

// A bound value of a condition: integer, real or text.
using SqlValue = std::variant<std::int64_t, double, std::string>;

// A condition text over the alias `p` and its values in the order of its "?" placeholders.
struct SqlCondition {
    std::string sql;
    std::vector<SqlValue> params;

    bool operator==(const SqlCondition&) const = default;
};

// A rule's condition, or the message for the user of why it cannot be one.
using RuleCondition = std::expected<SqlCondition, std::string>;

// One rule of a filter. `op` keeps the stored text, known or not.
struct Rule {
    std::string field;
    std::string op;
    json::Value value;

    // The rule's condition or message; the error when the catalog fails (a keyword rule reads the
    // keyword table).
    Result<RuleCondition> to_sql(sql::Connection& conn) const;

    bool operator==(const Rule&) const = default;
};

// The filter of a smart album as stored in `album.filter`.
struct Filter {
    std::string match = "all";
    std::vector<Rule> rules;

    // The message of the first rule that cannot be a condition, or none; the error when the
    // catalog fails.
    Result<std::optional<std::string>> validate(sql::Connection& conn) const;

    // Reads the stored JSON text: an object {"match", "rules"} or the array [match, rules];
    // unknown keys skipped, missing ones taking their defaults.
    static json::Result<Filter> read_json(std::string_view text);
    // Compact JSON, keys in the order "match", "rules" and "field", "op", "value".
    std::string to_json() const;

    bool operator==(const Filter&) const = default;
};

// The rule-list reader, at the reader's next value: a JSON array of rules, each an object with
// "field", "op" and "value" (all required, each at most once, other keys skipped) or an array
// [field, op, value]. The first fault ends the reading.
json::Result<std::vector<Rule>> read_rules(json::TextReader& reader);

// LIKE text with "\" as its escape character: "\" -> "\\", "%" -> "\%", "_" -> "\_".
std::string escape_like(std::string_view text);

namespace smart {

struct FieldSpec {
    std::string_view key;
    std::string_view label;
    std::span<const std::string_view> ops;
};

// The rule fields, in the order the album dialog offers them.
extern const std::span<const FieldSpec> FIELDS;

// The operators of the key's field; the text operators for an unknown key.
std::span<const std::string_view> ops_for_field(std::string_view key);
// "is", "is not", "contains", "does not contain", "is at least", "is at most", "is between"; "?".
std::string_view op_label(std::string_view op);
// The editor's text of a rule value.
std::string value_text(const json::Value& value);
// The rule value of the editor's text.
json::Value value_from_text(std::string_view key, std::string_view op, std::string_view text);
// "all".
std::string_view default_match();
// The column of the seven number fields; none for every other key.
std::optional<std::string_view> numeric_column(std::string_view key);

using ConditionBuilder = std::function<SqlCondition(const json::Value&)>;
// Any of the values: "0" for none, otherwise each value's condition joined with "OR", wrapped in
// "NOT coalesce(...,0)" when negated.
SqlCondition match_values(std::span<const json::Value> values, bool negate, const ConditionBuilder& build);
// Each condition in parentheses joined with " <word> "; "1" for none.
SqlCondition join_conditions(std::span<const SqlCondition> conditions, std::string_view word);

}  // namespace smart

}  // namespace vantorel::catalog
