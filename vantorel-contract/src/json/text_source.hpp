#pragma once

// Pull reader of JSON text for the record readers and for parse().

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/content.hpp"
#include "json/source.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::json::detail {

class TextSource {
public:
    explicit TextSource(std::string_view text) : t_(text) {}

    // Position of errors: the last byte consumed.
    Error error(std::string message) const;
    // Gives an error found in buffered content the position of the last byte consumed.
    Error locate(Error e) const;

    Result<Form> begin_record(std::string_view expecting);
    Result<void> begin_seq(std::string_view expecting);
    // The next key of an object (valid until the next call), or none at its end.
    Result<std::optional<std::string_view>> next_key(bool first);
    // Whether the array has a further element.
    Result<bool> next_element(bool first);
    // After the last field of a record read in array form: the array must end here.
    Result<void> end_seq(std::size_t fields);

    Result<void> skip();
    Result<bool> take_null();
    Result<Number> number(std::string_view expecting);
    Result<bool> boolean();
    Result<std::string> string();
    Result<Object> map();
    Result<Value> value();
    Result<Content> buffer(std::string_view expecting);
    // An enumeration by name: a string, or an object whose single key is the name with null.
    Result<std::size_t> variant(std::span<const std::string_view> names);

    // Only white space may follow.
    Result<void> finish();

private:
    Error error_at(std::size_t offset, std::string_view message) const;
    Error error_peek(std::string_view message) const;
    void skip_ws();
    int peek() const { return pos_ < t_.size() ? static_cast<unsigned char>(t_[pos_]) : -1; }
    Result<void> enter();
    Result<void> ident(std::string_view word);
    Result<void> parse_string(std::string& out);
    Result<Number> parse_number();
    Result<void> object_key(std::string& out);
    // The start of a value, one lexer step for every reader of values: a scalar is read whole (a
    // string's text into `text`); the bracket of an array or object is only looked at, and the
    // caller enters it.
    struct Token {
        enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
        Kind kind = Kind::Null;
        bool boolean = false;
        Number number = Number::from_u64(0);
    };
    Result<Token> lex(std::string& text);
    Result<std::string> describe_next();
    // Enters the array or object at the reader and calls `item(key)` before each of its values (an
    // array's with an empty key), which `item` must read.
    template <class Item>
    Result<void> read_container(Token::Kind kind, Item&& item);
    std::unexpected<Error> type_error(std::string_view expecting);
    Result<Value> parse_value();
    Result<Content> parse_content();

    std::string_view t_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::string key_;
};

}  // namespace vantorel::json::detail
