/*
 * Reads JSON text from a single forward position, either pulled step by step by the record readers
 * or built into whole trees. A container is opened by enter, which counts its depth; next_key,
 * next_element or end_seq then handles the separators and takes the closing bracket. Tree
 * building, skipping and error descriptions share one tokenizer, which consumes scalars but leaves
 * an opening bracket unread. Error positions derive from the read position, so whether a byte is
 * consumed before an error is built decides the column reported. TextReader at the end forwards to
 * this reader.
 */
#include "json/text_source.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "json/messages.hpp"
#include "vantorel/contract/try.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::json::detail {

namespace {

// Takes an int because peek gives -1 at the end of the text, which must not count as a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Error TextSource::error_at(std::size_t offset, std::string_view message) const {
    Error e{std::string(message), 1, 0};
    if (t_.empty() || offset == std::string_view::npos) return e;
    offset = std::min(offset, t_.size() - 1);
    auto before = t_.substr(0, offset);
    e.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    auto nl = before.rfind('\n');
    e.column = offset - (nl == std::string_view::npos ? 0 : nl + 1) + 1;
    return e;
}

// Points at the last byte consumed, which suits complaints about something already read. Before
// anything is consumed there is no such byte, hence npos.
Error TextSource::error(std::string message) const {
    return error_at(pos_ == 0 ? std::string_view::npos : pos_ - 1, message);
}

// Points at the next unread byte, which suits syntax errors found by looking ahead.
Error TextSource::error_peek(std::string_view message) const { return error_at(pos_, message); }

// Adds the current position to an error made without one; an error that has a line keeps it.
Error TextSource::locate(Error e) const {
    if (e.line != 0) return e;
    return error(std::move(e.message));
}

void TextSource::skip_ws() {
    while (pos_ < t_.size()) {
        char c = t_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// The caller has already seen the opening bracket. The limit is tested before consuming it, so the
// error points at the bracket. Whoever consumes the closing bracket lowers the depth again.
Result<void> TextSource::enter() {
    if (depth_ >= kMaxDepth) return std::unexpected(error_peek(msg::kRecursionLimit));
    ++depth_;
    ++pos_;
    return {};
}

// Does not look at what follows the word: in "nullx" the x is left for the next separator check or
// for finish to refuse.
Result<void> TextSource::ident(std::string_view word) {
    for (char c : word) {
        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofValue));
        if (t_[pos_] != c) return std::unexpected(error_peek(msg::kExpectedIdent));
        ++pos_;
    }
    return {};
}

// Expects the read position on the opening quote and leaves it after the closing one. Unescaped
// stretches are validated first and then appended in one piece.
Result<void> TextSource::parse_string(std::string& out) {
    out.clear();
    ++pos_;  // opening quote
    for (;;) {
        std::size_t run = pos_;
        while (pos_ < t_.size()) {
            auto c = static_cast<unsigned char>(t_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++pos_;
                continue;
            }
            // A zero length means malformed UTF-8, and the error points at the first byte of the
            // bad sequence.
            std::size_t n = utf8_sequence(t_, pos_);
            if (n == 0) return std::unexpected(error_peek(msg::kInvalidCodePoint));
            pos_ += n;
        }
        out.append(t_.substr(run, pos_ - run));
        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofString));
        char c = t_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        // The scan stops at a quote, a backslash, a control character or the end, so what is left
        // here besides a backslash is a control character.
        if (c != '\\') return std::unexpected(error_peek(msg::kControlCharacter));
        ++pos_;
        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofString));
        char e = t_[pos_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Reads exactly four hex digits: 00e9 gives 0xE9. A bad digit is not consumed, so
                // the error points at it.
                auto hex4 = [&]() -> Result<std::uint32_t> {
                    std::uint32_t v = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofString));
                        int h = hex_value(t_[pos_]);
                        if (h < 0) return std::unexpected(error_peek(msg::kInvalidEscape));
                        v = v * 16 + static_cast<std::uint32_t>(h);
                        ++pos_;
                    }
                    return v;
                };
                auto cp = hex4();
                if (!cp) return std::unexpected(cp.error());
                std::uint32_t code = *cp;
                // A trailing surrogate cannot come first; a valid one is consumed below together
                // with its leading half.
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return std::unexpected(error(std::string(msg::kInvalidCodePoint)));
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (pos_ + 1 >= t_.size() || t_[pos_] != '\\' || t_[pos_ + 1] != 'u') {
                        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofString));
                        return std::unexpected(error_peek(msg::kLoneSurrogate));
                    }
                    pos_ += 2;
                    auto low = hex4();
                    if (!low) return std::unexpected(low.error());
                    if (*low < 0xDC00 || *low > 0xDFFF)
                        return std::unexpected(error(std::string(msg::kLoneSurrogate)));
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(out, static_cast<char32_t>(code));
                break;
            }
            // Steps back over the unknown letter so that the error points at it.
            default: --pos_; return std::unexpected(error_peek(msg::kInvalidEscape));
        }
    }
}

// Checks the JSON grammar by hand before converting, since from_chars would accept forms JSON
// forbids, such as leading zeros or a point without digits after it. Integers stay exact where
// they fit in 64 bits; everything else becomes a double.
Result<Number> TextSource::parse_number() {
    std::size_t start = pos_;
    bool negative = peek() == '-';
    if (negative) ++pos_;
    if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofValue));
    if (!is_digit(peek())) return std::unexpected(error_peek(msg::kInvalidNumber));
    std::size_t int_start = pos_;
    // A leading zero must be the whole integer part: 0 and 0.5 pass, 01 is refused at the 1.
    if (peek() == '0') {
        ++pos_;
        if (is_digit(peek())) return std::unexpected(error_peek(msg::kInvalidNumber));
    } else {
        while (is_digit(peek())) ++pos_;
    }
    std::size_t int_end = pos_;
    bool is_float = false;
    if (peek() == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofValue));
        if (!is_digit(peek())) return std::unexpected(error_peek(msg::kInvalidNumber));
        while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (pos_ >= t_.size()) return std::unexpected(error_peek(msg::kEofValue));
        if (!is_digit(peek())) return std::unexpected(error_peek(msg::kInvalidNumber));
        while (is_digit(peek())) ++pos_;
    }

    if (!is_float) {
        // Parsed without the sign so that the full unsigned range is available. A magnitude of
        // 2^64 or more fails here and falls through to the conversion to double.
        std::uint64_t magnitude = 0;
        auto res = std::from_chars(t_.data() + int_start, t_.data() + int_end, magnitude);
        // Negation is done in unsigned arithmetic: for 5, 0 - 5 wraps to 2^64 - 5, which casts to
        // -5. This also covers 2^63, whose positive value has no signed form.
        if (res.ec == std::errc()) {
            if (!negative) return Number::from_u64(magnitude);
            // "-0" is the float -0.0; integers below the 64-bit range become floats.
            if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63)
                return Number::from_i64(static_cast<std::int64_t>(0 - magnitude));
            if (magnitude == 0) return Number::from_f64(-0.0);
        }
    }
    // This conversion starts at the sign, unlike the integer one, so the result is already
    // negative where needed.
    double value = 0;
    auto res = std::from_chars(t_.data() + start, t_.data() + pos_, value);
    // from_chars gives the same error for too large and too small and leaves value untouched, so
    // the token itself has to be examined.
    if (res.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the first significant digit.
        std::string_view token = t_.substr(start, pos_ - start);
        long exponent = 0;
        if (auto e = token.find_first_of("eE"); e != std::string_view::npos) {
            auto exp_text = token.substr(e + 1);
            // from_chars rejects a leading plus.
            if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
            long parsed = 0;
            auto r = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), parsed);
            // An exponent too long for a long is replaced by a large one of the same sign.
            exponent = r.ec == std::errc() ? parsed : (exp_text.front() == '-' ? -100000 : 100000);
            token = token.substr(0, e);
        }
        auto first = token.find_first_of("123456789");
        auto dot = token.find('.');
        if (dot == std::string_view::npos) dot = token.size();
        // Place of the first significant digit relative to the units. In 123e400 it is 3 - 0 - 1 =
        // 2, total 402, an overflow. In 0.0001e-400 it is 1 - 5 = -4, total -404, an underflow.
        long position = first == std::string_view::npos
                            ? -100000
                            : static_cast<long>(dot) - static_cast<long>(first) - (first < dot ? 1 : 0);
        if (exponent + position > 0) return std::unexpected(error(std::string(msg::kNumberOutOfRange)));
        // A number too small for a double is accepted as zero and keeps its sign.
        return Number::from_f64(negative ? -0.0 : 0.0);
    }
    if (res.ec != std::errc() || !std::isfinite(value))
        return std::unexpected(error(std::string(msg::kNumberOutOfRange)));
    return Number::from_f64(value);
}

// Reads one token. Scalars are consumed completely; for a bracket the position stays on it, so
// that enter can check the depth or skip can step over it. The text argument is filled only for
// strings.
Result<TextSource::Token> TextSource::lex(std::string& text) {
    using Kind = Token::Kind;
    skip_ws();
    const int c = peek();
    switch (c) {
        case -1: return std::unexpected(error_peek(msg::kEofValue));
        case 'n': VANTOREL_TRY(ident("null")); return Token{Kind::Null};
        case 't': VANTOREL_TRY(ident("true")); return Token{Kind::Bool, true};
        case 'f': VANTOREL_TRY(ident("false")); return Token{Kind::Bool, false};
        case '"': VANTOREL_TRY(parse_string(text)); return Token{Kind::String};
        case '[': return Token{Kind::Array};
        case '{': return Token{Kind::Object};
        default: break;
    }
    // By now the other legal starts are ruled out, so only a number remains possible.
    if (c != '-' && !is_digit(c)) return std::unexpected(error_peek(msg::kExpectedValue));
    auto n = parse_number();
    if (!n) return std::unexpected(n.error());
    return Token{Kind::Number, false, *n};
}

// Consumes what it describes: a scalar whole, a container just by its opening bracket. An error
// built afterwards therefore points at the scalar's last byte or at the bracket.
Result<std::string> TextSource::describe_next() {
    using Kind = Token::Kind;
    std::string text;
    auto token = lex(text);
    if (!token) return std::unexpected(token.error());
    switch (token->kind) {
        case Kind::Null: return std::string(msg::kNull);
        case Kind::Bool: return msg::describe_bool(token->boolean);
        case Kind::Number: return msg::describe(token->number);
        case Kind::String: return msg::describe_string(text);
        case Kind::Array: ++pos_; return std::string(msg::kSequence);
        case Kind::Object: break;
    }
    ++pos_;
    return std::string(msg::kMap);
}

// A syntax error inside the offending value takes precedence over the type error. Where a string
// is wanted, 12 gives "invalid type: integer `12`, expected a string", located at the 2.
std::unexpected<Error> TextSource::type_error(std::string_view expecting) {
    auto found = describe_next();
    if (!found) return std::unexpected(found.error());
    return std::unexpected(error(msg::invalid_type(*found, expecting)));
}

// The opening bracket alone decides the form, and the caller must then go on with next_key or
// next_element to match.
Result<Form> TextSource::begin_record(std::string_view expecting) {
    skip_ws();
    int c = peek();
    if (c == '{' || c == '[') {
        VANTOREL_TRY(enter());
        return c == '{' ? Form::Object : Form::Array;
    }
    return type_error(expecting);
}

Result<void> TextSource::begin_seq(std::string_view expecting) {
    skip_ws();
    if (peek() == '[') return enter();
    return type_error(expecting);
}

// Reads a key with its colon and leaves the position right after the colon, where the value or
// whitespace begins.
Result<void> TextSource::object_key(std::string& out) {
    skip_ws();
    int c = peek();
    if (c == -1) return std::unexpected(error_peek(msg::kEofObject));
    if (c != '"') return std::unexpected(error_peek(msg::kKeyMustBeString));
    VANTOREL_TRY(parse_string(out));
    skip_ws();
    if (peek() == -1) return std::unexpected(error_peek(msg::kEofObject));
    if (peek() != ':') return std::unexpected(error_peek(msg::kExpectedColon));
    ++pos_;
    return {};
}

// An empty optional means the object has ended and its brace is consumed. Otherwise the view
// refers to key_, which the next call here or a call to skip overwrites, so a key needed longer
// must be copied. The caller has to consume the value before asking for the next key.
Result<std::optional<std::string_view>> TextSource::next_key(bool first) {
    skip_ws();
    int c = peek();
    if (c == '}') {
        ++pos_;
        --depth_;
        return std::optional<std::string_view>{};
    }
    if (c == -1) return std::unexpected(error_peek(msg::kEofObject));
    // The first member has no comma before it; a stray one there is refused by object_key as not
    // being a string.
    if (!first) {
        if (c != ',') return std::unexpected(error_peek(msg::kExpectedObjectCommaOrEnd));
        ++pos_;
        skip_ws();
        if (peek() == '}') return std::unexpected(error_peek(msg::kTrailingComma));
    }
    VANTOREL_TRY(object_key(key_));
    return std::optional<std::string_view>(key_);
}

// True leaves the position before an element that the caller must read; false means the closing
// bracket is consumed. A comma before the first element is not caught here but by the read of that
// element.
Result<bool> TextSource::next_element(bool first) {
    skip_ws();
    int c = peek();
    if (c == ']') {
        ++pos_;
        --depth_;
        return false;
    }
    if (c == -1) return std::unexpected(error_peek(msg::kEofList));
    if (!first) {
        if (c != ',') return std::unexpected(error_peek(msg::kExpectedListCommaOrEnd));
        ++pos_;
        skip_ws();
        if (peek() == ']') return std::unexpected(error_peek(msg::kTrailingComma));
    }
    return true;
}

// Closes an array after a fixed number of elements, in place of a last next_element call. The
// count is not needed for text: with two values read from [1,2,3], the third is reported as
// trailing characters.
Result<void> TextSource::end_seq(std::size_t) {
    skip_ws();
    switch (peek()) {
        case ']': ++pos_; --depth_; return {};
        case -1: return std::unexpected(error_peek(msg::kEofList));
        case ',':
            // Consuming the comma makes the error point at the surplus element, or at the bracket
            // after a trailing comma.
            ++pos_;
            skip_ws();
            if (peek() == ']') return std::unexpected(error_peek(msg::kTrailingComma));
            [[fallthrough]];
        default: return std::unexpected(error_peek(msg::kTrailingCharacters));
    }
}

// Validates and passes over one value with an explicit stack instead of recursion, so values
// nested without limit under unknown keys cost no stack.
Result<void> TextSource::skip() {
    // Holds the opening character of each container not yet closed. For [1,{"a":2}] it grows to
    // two entries, and the closing brace and bracket empty it again. Neither depth_ nor its limit
    // is involved.
    std::vector<char> open;
    for (;;) {
        // A value is expected here.
        auto token = lex(key_);
        if (!token) return std::unexpected(token.error());
        bool value_done = true;  // a scalar or an empty container
        if (token->kind == Token::Kind::Object) {
            ++pos_;
            skip_ws();
            if (peek() == '}') {
                ++pos_;
            } else {
                // key_ serves as scratch space for skipped keys and strings, so a view from
                // next_key is no longer valid after skipping.
                VANTOREL_TRY(object_key(key_));
                open.push_back('{');
                value_done = false;
            }
        } else if (token->kind == Token::Kind::Array) {
            ++pos_;
            skip_ws();
            if (peek() == ']') {
                ++pos_;
            } else {
                open.push_back('[');
                value_done = false;
            }
        }
        // A container with content was just opened and the position is before its first value, so
        // the outer loop reads that next.
        if (!value_done) continue;
        // After a value: close containers until one expects a further element.
        for (;;) {
            // With no container open, the value that skip was called for is complete.
            if (open.empty()) return {};
            skip_ws();
            int d = peek();
            if (open.back() == '[') {
                if (d == ']') {
                    ++pos_;
                    open.pop_back();
                    // The closed container is itself a finished value, so its parent is examined
                    // next.
                    continue;
                }
                if (d == -1) return std::unexpected(error_peek(msg::kEofList));
                if (d != ',') return std::unexpected(error_peek(msg::kExpectedListCommaOrEnd));
                ++pos_;
                skip_ws();
                if (peek() == ']') return std::unexpected(error_peek(msg::kTrailingComma));
                // A comma was passed, so leave the inner loop and let the outer one read the next
                // element.
                break;
            }
            if (d == '}') {
                ++pos_;
                open.pop_back();
                continue;
            }
            if (d == -1) return std::unexpected(error_peek(msg::kEofObject));
            if (d != ',') return std::unexpected(error_peek(msg::kExpectedObjectCommaOrEnd));
            ++pos_;
            skip_ws();
            if (peek() == '}') return std::unexpected(error_peek(msg::kTrailingComma));
            VANTOREL_TRY(object_key(key_));
            break;
        }
    }
}

// No other JSON value starts with n, so a misspelled null is an error, not false. On false only
// whitespace has been consumed and the caller can read the value normally.
Result<bool> TextSource::take_null() {
    skip_ws();
    if (peek() != 'n') return false;
    VANTOREL_TRY(ident("null"));
    return true;
}

// The first character settles the type; whether the number fits the wanted range is for the caller
// to check.
Result<Number> TextSource::number(std::string_view expecting) {
    skip_ws();
    if (peek() == '-' || is_digit(peek())) return parse_number();
    return type_error(expecting);
}

Result<bool> TextSource::boolean() {
    skip_ws();
    if (peek() == 't') {
        VANTOREL_TRY(ident("true"));
        return true;
    }
    if (peek() == 'f') {
        VANTOREL_TRY(ident("false"));
        return false;
    }
    return type_error("a boolean");
}

Result<std::string> TextSource::string() {
    skip_ws();
    if (peek() != '"') return type_error("a string");
    std::string s;
    VANTOREL_TRY(parse_string(s));
    return s;
}

// Expects the position on the opening bracket. The callback must consume exactly one value; it
// gets the member's key, or an empty string in an array. The closing bracket and the depth are
// handled by next_element and next_key.
template <class Item>
Result<void> TextSource::read_container(Token::Kind kind, Item&& item) {
    VANTOREL_TRY(enter());
    for (bool first = true;; first = false) {
        if (kind == Token::Kind::Array) {
            auto more = next_element(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) return {};
            VANTOREL_TRY(item(std::string()));
            continue;
        }
        auto key = next_key(first);
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        // The key is copied because reading a nested object would overwrite key_ before the member
        // is stored.
        VANTOREL_TRY(item(std::string(**key)));
    }
}

// Recurses once per nesting level through read_container, whose enter call bounds the depth and
// with it the stack use.
Result<Value> TextSource::parse_value() {
    using Kind = Token::Kind;
    std::string text;
    auto token = lex(text);
    if (!token) return std::unexpected(token.error());
    switch (token->kind) {
        case Kind::Null: return Value();
        case Kind::Bool: return Value(token->boolean);
        case Kind::Number: return Value(token->number);
        case Kind::String: return Value(std::move(text));
        case Kind::Array: {
            Array items;
            VANTOREL_TRY(read_container(Kind::Array, [&](std::string) -> Result<void> {
                auto item = parse_value();
                if (!item) return std::unexpected(item.error());
                items.push_back(std::move(*item));
                return {};
            }));
            return Value(std::move(items));
        }
        case Kind::Object: break;
    }
    // Gathered unsorted first, so from_members can sort once and settle repeated keys, keeping the
    // last.
    std::vector<Object::Member> members;
    VANTOREL_TRY(read_container(Kind::Object, [&](std::string key) -> Result<void> {
        auto item = parse_value();
        if (!item) return std::unexpected(item.error());
        members.emplace_back(std::move(key), std::move(*item));
        return {};
    }));
    return Value(Object::from_members(std::move(members)));
}

Result<Value> TextSource::value() { return parse_value(); }

Result<Object> TextSource::map() {
    skip_ws();
    // Checked up front so that a successful parse must be an object, which the dereference of
    // as_object relies on.
    if (peek() != '{') return type_error("a map");
    auto v = parse_value();
    if (!v) return std::unexpected(v.error());
    return std::move(*v->as_object());
}

// Builds the buffered form, which unlike parse_value keeps members unsorted and repeated keys
// apart. A string is read straight into the result, and null needs no assignment because it is the
// default kind.
Result<Content> TextSource::parse_content() {
    using Kind = Token::Kind;
    Content out;
    auto token = lex(out.string);
    if (!token) return std::unexpected(token.error());
    switch (token->kind) {
        case Kind::Null: return out;
        case Kind::Bool:
            out.kind = Content::Kind::Bool;
            out.boolean = token->boolean;
            return out;
        case Kind::Number:
            out.kind = Content::Kind::Number;
            out.number = token->number;
            return out;
        case Kind::String: out.kind = Content::Kind::String; return out;
        case Kind::Array: out.kind = Content::Kind::Seq; break;
        case Kind::Object: out.kind = Content::Kind::Map; break;
    }
    VANTOREL_TRY(read_container(token->kind, [&](std::string key) -> Result<void> {
        auto item = parse_content();
        if (!item) return std::unexpected(item.error());
        if (out.kind == Content::Kind::Seq)
            out.seq.push_back(std::move(*item));
        else
            out.map.emplace_back(std::move(key), std::move(*item));
        return {};
    }));
    return out;
}

// Only containers are buffered; a scalar is refused before any tree is built.
Result<Content> TextSource::buffer(std::string_view expecting) {
    skip_ws();
    if (peek() != '{' && peek() != '[') return type_error(expecting);
    return parse_content();
}

// Yields the position of the name in names, which read_enum casts to the enumeration, so the list
// must follow the enumerators' values. Accepts either "name" or an object with that single key and
// the value null.
Result<std::size_t> TextSource::variant(std::span<const std::string_view> names) {
    skip_ws();
    auto lookup = [&](const std::string& name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        // The error points at the closing quote in the string form, and at the colon in the object
        // form, since object_key has consumed it.
        return std::unexpected(error(msg::unknown_variant(name, names)));
    };
    if (peek() == '"') {
        std::string name;
        VANTOREL_TRY(parse_string(name));
        return lookup(name);
    }
    if (peek() != '{') {
        if (peek() == -1) return std::unexpected(error_peek(msg::kEofValue));
        // Other kinds of value get a plain syntax message here, not an invalid-type error.
        return std::unexpected(error_peek(msg::kExpectedValue));
    }
    VANTOREL_TRY(enter());
    skip_ws();
    if (peek() == '}') {
        ++pos_;
        return std::unexpected(error(msg::invalid_value(msg::kMap, msg::kSingleKeyMap)));
    }
    std::string name;
    VANTOREL_TRY(object_key(name));
    auto index = lookup(name);
    if (!index) return index;
    auto unit = take_null();
    if (!unit) return std::unexpected(unit.error());
    // Any payload besides null is a type error that names what was found.
    if (!*unit) return type_error("unit");
    skip_ws();
    if (peek() == '}') {
        ++pos_;
        --depth_;
        return index;
    }
    // A comma means a second key, which the single-key form does not allow.
    if (peek() == ',') return std::unexpected(error_peek(msg::invalid_value(msg::kMap, msg::kSingleKeyMap)));
    if (peek() == -1) return std::unexpected(error_peek(msg::kEofObject));
    return std::unexpected(error_peek(msg::kExpectedObjectCommaOrEnd));
}

// Call after the top-level value has been read: only whitespace may remain.
Result<void> TextSource::finish() {
    skip_ws();
    if (pos_ < t_.size()) return std::unexpected(error_peek(msg::kTrailingCharacters));
    return {};
}

}  // namespace vantorel::json::detail

namespace vantorel::json {

// The source looks at the caller's text through a view, so that text has to outlive the reader.
TextReader::TextReader(std::string_view text) : s_(std::make_unique<detail::TextSource>(text)) {}
// Defined here because destroying the unique_ptr requires the complete TextSource type.
TextReader::~TextReader() = default;

Error TextReader::error(std::string message) const { return s_->error(std::move(message)); }
Result<RecordForm> TextReader::begin_record(std::string_view expecting) { return s_->begin_record(expecting); }
Result<void> TextReader::begin_seq(std::string_view expecting) { return s_->begin_seq(expecting); }
// The returned view points into the source's key buffer and lasts only until the next key is read
// or a value is skipped.
Result<std::optional<std::string_view>> TextReader::next_key(bool first) { return s_->next_key(first); }
Result<bool> TextReader::next_element(bool first) { return s_->next_element(first); }
Result<void> TextReader::end_seq(std::size_t fields) { return s_->end_seq(fields); }
Result<void> TextReader::skip() { return s_->skip(); }
Result<std::string> TextReader::string() { return s_->string(); }
Result<Value> TextReader::value() { return s_->value(); }
Result<void> TextReader::finish() { return s_->finish(); }

}  // namespace vantorel::json
