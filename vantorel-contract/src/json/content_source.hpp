#pragma once

// Reader over a tree: an in-memory JSON value (converted to content in key order) or the members
// of a shape buffered from text or from a value.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/content.hpp"
#include "json/source.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::json::detail {

class ContentSource {
public:
    enum class Mode : std::uint8_t {
        Value,     // an in-memory JSON value: objects hold each key once, in key order
        Buffered,  // buffered members: an empty map also counts as unit
    };

    ContentSource(Content root, Mode mode) : root_(std::move(root)), mode_(mode) {}

    Error error(std::string message) const { return Error{std::move(message), 0, 0}; }
    Error locate(Error e) const { return e; }

    Result<Form> begin_record(std::string_view expecting);
    Result<void> begin_seq(std::string_view expecting);
    Result<std::optional<std::string_view>> next_key(bool first);
    Result<bool> next_element(bool first);
    Result<void> end_seq(std::size_t fields);

    Result<void> skip();
    Result<bool> take_null();
    Result<Number> number(std::string_view expecting);
    Result<bool> boolean();
    Result<std::string> string();
    Result<Object> map();
    Result<Value> value();
    Result<Content> buffer(std::string_view expecting);
    Result<std::size_t> variant(std::span<const std::string_view> names);

private:
    struct Frame {
        Content* node;
        std::size_t index;
    };
    Content& current();
    void advance();
    std::unexpected<Error> type_error(const Content& found, std::string_view expecting) const;

    Content root_;
    Mode mode_;
    bool root_taken_ = false;
    std::vector<Frame> frames_;
};

}  // namespace vantorel::json::detail
