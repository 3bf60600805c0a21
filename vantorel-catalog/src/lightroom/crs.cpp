// The reader of Lightroom's develop settings text: a Lua table of key = value entries, read
// leniently and without recursion.

#include "vantorel/catalog/lightroom/crs.hpp"

#include "lightroom/text.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog::lightroom {

namespace {

ParsedValue found(SettingValue value, std::size_t end) {
    ParsedValue parsed;
    parsed.value.emplace(std::move(value));
    parsed.end = end;
    return parsed;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Past white space and "--" comments (to the end of their line), in any mix.
std::size_t skip_space_and_comments(std::string_view text, std::size_t i) {
    for (;;) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (text.substr(i, 2) != "--") return i;
        const std::size_t line_feed = text.find('\n', i);
        if (line_feed == std::string_view::npos) return text.size();
        i = line_feed;
    }
}

// A table from its "{". Only a table whose entries at depth 1 are all numbers is a list; strings
// inside are stepped over whole so that their braces do not count.
ParsedValue read_table(std::string_view text, std::size_t start) {
    std::size_t depth = 0;
    bool plain_list = true;
    SettingValue::Numbers numbers;
    std::size_t i = start;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' || c == '\'' || c == '[') {
            // Strings and long strings never reach back into read_table.
            const std::size_t end = parse_setting_value(text, i).end;
            i = end > i ? end : i + 1;
            plain_list = false;
        } else if (c == '{') {
            ++depth;
            ++i;
        } else if (c == '}') {
            ++i;
            if (--depth == 0) break;
        } else if (is_digit(c) || c == '-' || c == '.') {
            std::size_t end = i;
            while (end < text.size() && (is_digit(text[end]) || text[end] == '+' || text[end] == '-' ||
                                         text[end] == '.' || text[end] == 'e' || text[end] == 'E'))
                ++end;
            const std::optional<double> number = depth == 1 ? finite_decimal(text.substr(i, end - i)) : std::nullopt;
            if (number) numbers.push_back(*number);
            else plain_list = false;
            i = end;
        } else {
            if (is_ascii_letter(c) || c == '=') plain_list = false;
            ++i;
        }
    }
    if (plain_list) return found(SettingValue{std::move(numbers)}, i);
    return found(SettingValue{std::string(kTableText)}, i);
}

// "[[...]]" or "[==[...]==]": the content up to the closing bracket with as many "=".
ParsedValue read_long_string(std::string_view text, std::size_t start) {
    std::size_t i = start + 1;
    while (i < text.size() && text[i] == '=') ++i;
    const std::size_t level = i - start - 1;
    const std::size_t content = i + 1;  // past the second "[" of well-formed text
    if (content > text.size()) return {std::nullopt, text.size()};
    const std::string close = "]" + std::string(level, '=') + "]";
    const std::size_t close_at = text.find(close, content);
    if (close_at == std::string_view::npos) return {std::nullopt, text.size()};
    return found(SettingValue{std::string(text.substr(content, close_at - content))}, close_at + close.size());
}

// A quoted string; a backslash takes the next character as it is.
ParsedValue read_quoted(std::string_view text, std::size_t start) {
    const char quote = text[start];
    std::string value;
    std::size_t i = start + 1;
    while (i < text.size() && text[i] != quote) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
    }
    const std::size_t end = i < text.size() ? i + 1 : text.size();
    return found(SettingValue{std::move(value)}, end);
}

ParsedValue read_bare(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != ';' && text[end] != '}')
        ++end;
    const std::string_view token = text.substr(start, end - start);
    if (token == "true") return found(SettingValue{true}, end);
    if (token == "false") return found(SettingValue{false}, end);
    // The decimal reader trims Unicode white space, which a bare token may not hold.
    if (!token.empty() && trim_unicode(token).size() == token.size()) {
        if (const std::optional<double> number = finite_decimal(token)) return found(SettingValue{*number}, end);
    }
    return {std::nullopt, end};
}

}  // namespace

ParsedValue parse_setting_value(std::string_view text, std::size_t start) {
    if (start >= text.size()) return {std::nullopt, start};
    const char c = text[start];
    if (c == '{') return read_table(text, start);
    if (c == '[' && start + 1 < text.size() && (text[start + 1] == '[' || text[start + 1] == '='))
        return read_long_string(text, start);
    if (c == '"' || c == '\'') return read_quoted(text, start);
    return read_bare(text, start);
}

DevelopSettings parse_develop_settings(std::string_view text) {
    DevelopSettings settings;
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) return settings;
    std::size_t i = brace + 1;
    for (;;) {
        i = skip_space_and_comments(text, i);
        if (i >= text.size() || text[i] == '}') return settings;
        const std::size_t key_start = i;
        const std::size_t key_end = name_end(text, i);
        std::size_t at = skip_space_and_comments(text, key_end);
        const bool valid = key_end > key_start && at < text.size() && text[at] == '=' &&
                           (at + 1 >= text.size() || text[at + 1] != '=');
        // An invalid key is read as a value and dropped, so that its token is consumed.
        const std::size_t value_start = valid ? skip_space_and_comments(text, at + 1) : key_start;
        ParsedValue parsed = parse_setting_value(text, value_start);
        if (parsed.end <= value_start) return settings;
        if (valid && parsed.value)
            settings.values.insert_or_assign(std::string(text.substr(key_start, key_end - key_start)),
                                             std::move(*parsed.value));
        i = skip_space_and_comments(text, parsed.end);
        if (i < text.size() && (text[i] == ';' || text[i] == ',')) ++i;
    }
}

const SettingValue* DevelopSettings::find(std::string_view key) const {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
}

std::optional<double> DevelopSettings::number(std::string_view key) const {
    const SettingValue* v = find(key);
    if (!v) return std::nullopt;
    if (const double* n = v->as_number()) return *n;
    if (const std::string* t = v->as_text()) return finite_decimal(*t);
    return std::nullopt;
}

std::optional<std::string_view> DevelopSettings::text(std::string_view key) const {
    const SettingValue* v = find(key);
    if (!v) return std::nullopt;
    if (const std::string* t = v->as_text()) return std::string_view(*t);
    return std::nullopt;
}

bool DevelopSettings::flag(std::string_view key) const {
    const SettingValue* v = find(key);
    if (!v) return false;
    if (const bool* f = v->as_flag()) return *f;
    if (const double* n = v->as_number()) return *n == 1;
    if (const std::string* t = v->as_text()) return *t == "1" || equals_ignoring_ascii_case(*t, "true");
    return false;
}

}  // namespace vantorel::catalog::lightroom
