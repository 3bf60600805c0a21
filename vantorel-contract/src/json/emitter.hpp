#pragma once

// Targets of the record writers: JSON text (compact, or pretty with a two-space indent) and
// in-memory JSON values. The records are walked once, in record_writer.hpp, for every target.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/json.hpp"

namespace vantorel::json::detail {

class TextEmitter {
public:
    enum class Layout : std::uint8_t { Compact, Pretty };

    TextEmitter(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::Pretty) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view k) {
        separate();
        append_string(out_, k);
        out_ += pretty_ ? ": " : ":";
        after_key_ = true;
    }

    void null() { scalar(), out_ += "null"; }
    void boolean(bool b) { scalar(), out_ += b ? "true" : "false"; }
    void str(std::string_view s) { scalar(), append_string(out_, s); }
    void uint(std::uint64_t v) { scalar(), out_ += std::to_string(v); }
    void f32(float f) { scalar(), append_f32(out_, f); }
    // A free value: integers as digits, floats in the 64-bit form.
    void value(const Value& v);
    void object(const Object& o);

private:
    // Before a member or element: the separator and, when pretty, the line break and indent.
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (has_value_.empty()) return;
        if (has_value_.back()) out_ += ',';
        has_value_.back() = true;
        if (pretty_) {
            out_ += '\n';
            out_.append(2 * has_value_.size(), ' ');
        }
    }
    void scalar() { separate(); }
    void open(char c) {
        separate();
        out_ += c;
        has_value_.push_back(false);
    }
    void close(char c) {
        bool had = has_value_.back();
        has_value_.pop_back();
        if (pretty_ && had) {
            out_ += '\n';
            out_.append(2 * has_value_.size(), ' ');
        }
        out_ += c;
    }

    std::string& out_;
    bool pretty_;
    bool after_key_ = false;
    std::vector<bool> has_value_;
};

class ValueEmitter {
public:
    void begin_object() { open(Value(Object{})); }
    void end_object() { close(); }
    void begin_array() { open(Value(Array{})); }
    void end_array() { close(); }
    void key(std::string_view k) { key_ = std::string(k); }

    void null() { put(Value()); }
    void boolean(bool b) { put(Value(b)); }
    void str(std::string_view s) { put(Value(s)); }
    void uint(std::uint64_t v) { put(Value(v)); }
    // The exact widened value; a NaN or an infinity becomes null.
    void f32(float f) { put(Value(static_cast<double>(f))); }
    void value(const Value& v) { put(v); }
    void object(const Object& o) { put(Value(o)); }

    Value take() { return std::move(root_); }

private:
    struct Open {
        Value value;
        std::string key;  // the member this container becomes in its parent
    };
    void open(Value container) {
        open_.push_back({std::move(container), std::move(key_)});
        key_.clear();
    }
    void close() {
        Open done = std::move(open_.back());
        open_.pop_back();
        key_ = std::move(done.key);
        put(std::move(done.value));
    }
    void put(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return;
        }
        Value& top = open_.back().value;
        if (Array* a = top.as_array())
            a->push_back(std::move(v));
        else
            top.as_object()->insert_or_assign(std::move(key_), std::move(v));
        key_.clear();
    }

    std::vector<Open> open_;
    std::string key_;
    Value root_;
};

}  // namespace vantorel::json::detail
