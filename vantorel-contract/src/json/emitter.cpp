/*
 * Writes a whole in-memory JSON value through the text emitter, recursing over containers, so a
 * free value nested in a record gets the same separators and indentation as the members around it.
 */
#include "json/emitter.hpp"

namespace vantorel::json::detail {

void TextEmitter::value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null: null(); return;
        case Value::Kind::Bool: boolean(*v.as_bool()); return;
        // append writes straight to a string, so scalar must first place any comma, line break or
        // indent due.
        case Value::Kind::Number: {
            scalar();
            std::string text;
            append(text, v);
            out_ += text;
            return;
        }
        case Value::Kind::String: str(*v.as_string()); return;
        case Value::Kind::Array:
            begin_array();
            for (const Value& item : *v.as_array()) value(item);
            end_array();
            return;
        case Value::Kind::Object: object(*v.as_object()); return;
    }
}

void TextEmitter::object(const Object& o) {
    begin_object();
    for (const auto& [k, item] : o) {
        key(k);
        value(item);
    }
    end_object();
}

}  // namespace vantorel::json::detail
