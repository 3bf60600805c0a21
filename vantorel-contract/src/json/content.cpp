/*
 * Converts JSON values to and from the Content tree and lets record readers walk such a tree as a
 * source. Opening a map or sequence pushes a frame with its node and index; reads take the entry
 * at the index of the innermost frame and move that index on, and the frame is popped at the end.
 * Strings and subtrees are moved out, so an entry can be read only once. A scalar of the wrong
 * kind gives an error naming what was found and what was expected.
 */
#include "json/content.hpp"

#include <type_traits>

#include "json/content_source.hpp"
#include "json/messages.hpp"

namespace vantorel::json::detail {

namespace {

// A value moved from, or copied when it is const.
template <class V>
Content convert(V&& value) {
    // Decided by the argument: a const Value is copied throughout, a moved one gives up its
    // strings and members. The recursion passes the same choice down through take.
    constexpr bool copy = std::is_const_v<std::remove_reference_t<V>>;
    // decltype(auto) keeps the reference kind of the result; with plain auto each call would make
    // a new object.
    const auto take = [](auto& x) -> decltype(auto) {
        if constexpr (copy) return static_cast<const std::remove_reference_t<decltype(x)>&>(x);
        else return std::move(x);
    };
    Content c;
    switch (value.kind()) {
        // Nothing to fill in: a newly built Content already stands for null.
        case Value::Kind::Null: break;
        case Value::Kind::Bool:
            c.kind = Content::Kind::Bool;
            c.boolean = *value.as_bool();
            break;
        case Value::Kind::Number:
            c.kind = Content::Kind::Number;
            c.number = *value.as_number();
            break;
        case Value::Kind::String:
            c.kind = Content::Kind::String;
            c.string = take(*value.as_string());
            break;
        case Value::Kind::Array:
            c.kind = Content::Kind::Seq;
            c.seq.reserve(value.as_array()->size());
            for (auto& v : *value.as_array()) c.seq.push_back(convert(take(v)));
            break;
        case Value::Kind::Object:
            c.kind = Content::Kind::Map;
            c.map.reserve(value.as_object()->size());
            for (auto& [k, v] : *value.as_object()) c.map.emplace_back(take(k), convert(take(v)));
            break;
    }
    return c;
}

}  // namespace

Content to_content(Value&& value) { return convert(std::move(value)); }

Content to_content(const Value& value) { return convert(value); }

// The reverse of to_content. It empties the tree it is given, so the caller must be done with the
// content.
Value to_value(Content&& content) {
    switch (content.kind) {
        case Content::Kind::Null: return Value();
        case Content::Kind::Bool: return Value(content.boolean);
        case Content::Kind::Number: return Value(content.number);
        case Content::Kind::String: return Value(std::move(content.string));
        case Content::Kind::Seq: {
            Array items;
            items.reserve(content.seq.size());
            for (Content& c : content.seq) items.push_back(to_value(std::move(c)));
            return Value(std::move(items));
        }
        case Content::Kind::Map: {
            std::vector<Object::Member> members;
            members.reserve(content.map.size());
            for (auto& [k, c] : content.map) members.emplace_back(std::move(k), to_value(std::move(c)));
            // The members are handed over in the tree's order, and from_members settles how they
            // become an object.
            return Value(Object::from_members(std::move(members)));
        }
    }
    return Value();
}

std::string describe(const Content& content) {
    switch (content.kind) {
        case Content::Kind::Null: return std::string(msg::kNull);
        case Content::Kind::Bool: return msg::describe_bool(content.boolean);
        case Content::Kind::Number: return msg::describe(content.number);
        case Content::Kind::String: return msg::describe_string(content.string);
        case Content::Kind::Seq: return std::string(msg::kSequence);
        case Content::Kind::Map: return std::string(msg::kMap);
    }
    return {};
}

// ---- ContentSource --------------------------------------------------------------------------

Content& ContentSource::current() {
    // With no container open, the root itself is the next value. Inside one, the index must still
    // be below the size, so next_key or next_element has to have confirmed an entry first.
    if (frames_.empty()) return root_;
    Frame& f = frames_.back();
    return f.node->kind == Content::Kind::Seq ? f.node->seq[f.index] : f.node->map[f.index].second;
}

// Moves past the value just taken, in the innermost open container, or marks the root as used when
// none is open.
void ContentSource::advance() {
    if (frames_.empty())
        root_taken_ = true;
    else
        ++frames_.back().index;
}

std::unexpected<Error> ContentSource::type_error(const Content& found, std::string_view expecting) const {
    return std::unexpected(error(msg::invalid_type(describe(found), expecting)));
}

Result<Form> ContentSource::begin_record(std::string_view expecting) {
    Content& c = current();
    if (c.kind != Content::Kind::Map && c.kind != Content::Kind::Seq) return type_error(c, expecting);
    // Has to come before the push: it steps the parent's index, whereas after the push it would
    // skip the first entry of the container just opened. The reference c still points to the same
    // node.
    advance();
    frames_.push_back({&c, 0});
    // A record may be written as a map with keys or as a plain sequence of its fields; the result
    // tells the caller which of the two to walk.
    return c.kind == Content::Kind::Map ? Form::Object : Form::Array;
}

Result<void> ContentSource::begin_seq(std::string_view expecting) {
    Content& c = current();
    if (c.kind != Content::Kind::Seq) return type_error(c, expecting);
    advance();
    frames_.push_back({&c, 0});
    return {};
}

// Gives the key without moving on; reading or skipping the value does that. A caller that does
// neither gets the same key again. The view points into the tree, and the frame is closed when no
// key is left.
Result<std::optional<std::string_view>> ContentSource::next_key(bool) {
    Frame& f = frames_.back();
    if (f.index < f.node->map.size()) return std::optional<std::string_view>(f.node->map[f.index].first);
    frames_.pop_back();
    return std::optional<std::string_view>{};
}

// Only reports whether an element is waiting; the read that follows moves the index. On false the
// frame is already popped, so end_seq must not be called after it.
Result<bool> ContentSource::next_element(bool) {
    Frame& f = frames_.back();
    if (f.index < f.node->seq.size()) return true;
    frames_.pop_back();
    return false;
}

Result<void> ContentSource::end_seq(std::size_t fields) {
    // A copy, because pop_back() destroys the frame while its node and index are still needed.
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.index >= f.node->seq.size()) return {};
    auto length = f.node->seq.size();
    // Elements are left over. The error gives the full length, not the number left: a sequence of
    // 5 read as 3 fields reports 5.
    return std::unexpected(error(msg::invalid_length(
        length, mode_ == Mode::Value ? "fewer elements in array" : msg::elements_in_sequence(fields))));
}

// Passes over the whole value, however deeply nested, since its children are reached only through
// a frame.
Result<void> ContentSource::skip() {
    advance();
    return {};
}

// On false the position has not moved, so the same value can then be read as its real type.
Result<bool> ContentSource::take_null() {
    if (current().kind != Content::Kind::Null) return false;
    advance();
    return true;
}

// A value of another kind gives an error before advance(), so the position stays on it.
Result<Number> ContentSource::number(std::string_view expecting) {
    Content& c = current();
    if (c.kind != Content::Kind::Number) return type_error(c, expecting);
    advance();
    return c.number;
}

Result<bool> ContentSource::boolean() {
    Content& c = current();
    if (c.kind != Content::Kind::Bool) return type_error(c, "a boolean");
    advance();
    return c.boolean;
}

Result<std::string> ContentSource::string() {
    Content& c = current();
    if (c.kind != Content::Kind::String) return type_error(c, "a string");
    advance();
    // The reference was taken before advance(), so it still means this string; moving it out
    // leaves the tree's entry without its text.
    return std::move(c.string);
}

Result<Object> ContentSource::map() {
    Content& c = current();
    if (c.kind != Content::Kind::Map) return type_error(c, "a map");
    advance();
    // The kind was checked above, so to_value() yields an object and as_object() has something to
    // point to.
    return std::move(*to_value(std::move(c)).as_object());
}

Result<Value> ContentSource::value() {
    Content& c = current();
    advance();
    return to_value(std::move(c));
}

// Takes a map or sequence out whole instead of opening a frame, so it can be read later apart from
// this source.
Result<Content> ContentSource::buffer(std::string_view expecting) {
    Content& c = current();
    if (c.kind != Content::Kind::Map && c.kind != Content::Kind::Seq) return type_error(c, expecting);
    advance();
    return std::move(c);
}

// Accepts a name as a string or as a map with that name as its only key and a unit value: with the
// names "a" and "b", both "b" and {"b": null} give 1.
Result<std::size_t> ContentSource::variant(std::span<const std::string_view> names) {
    Content& c = current();
    advance();
    auto lookup = [&](const std::string& name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(error(msg::unknown_variant(name, names)));
    };
    if (c.kind == Content::Kind::String) return lookup(c.string);
    if (c.kind != Content::Kind::Map) return type_error(c, "string or map");
    if (c.map.size() != 1) return std::unexpected(error(msg::invalid_value(msg::kMap, msg::kSingleKeyMap)));
    auto index = lookup(c.map.front().first);
    if (!index) return index;
    const Content& unit = c.map.front().second;
    // Null counts as unit in either mode; an empty map does so only in Buffered mode.
    bool is_unit = unit.kind == Content::Kind::Null ||
                   (mode_ == Mode::Buffered && unit.kind == Content::Kind::Map && unit.map.empty());
    if (!is_unit) return type_error(unit, "unit");
    return index;
}

}  // namespace vantorel::json::detail
