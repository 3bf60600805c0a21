#pragma once

// Records read from JSON text by the strict reader: the object form keyed by field name (a key
// given twice is an error naming it, unknown keys skipped) and the array form of the fields in
// order; errors carry the text position. Other libraries read their own records with it.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::json {

// How a record is written: an object keyed by field name or an array of the fields in order.
enum class RecordForm : std::uint8_t { Object, Array };

struct RecordField {
    std::string_view name;
    bool optional = false;  // may be missing from the object form (and then from the array form's end)
    bool required_in_array = false;  // an optional field the array form must still hold
};

struct RecordInfo {
    std::string_view expecting;      // "struct Edit"
    std::string_view seq_expecting;  // "struct Edit with 5 elements"
};

namespace msg {
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
}  // namespace msg

namespace detail {
class TextSource;
}

// Pull reader of one JSON text (at most 127 nesting levels). Errors are positioned at the last
// byte consumed.
class TextReader {
public:
    explicit TextReader(std::string_view text);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    Error error(std::string message) const;

    Result<RecordForm> begin_record(std::string_view expecting);
    Result<void> begin_seq(std::string_view expecting);
    // The next key of an object (valid until the next call), or none at its end.
    Result<std::optional<std::string_view>> next_key(bool first);
    // Whether the array has a further element.
    Result<bool> next_element(bool first);
    // After the last field of a record read in array form: the array must end here.
    Result<void> end_seq(std::size_t fields);
    Result<void> skip();
    Result<std::string> string();
    Result<Value> value();
    // Only white space may follow.
    Result<void> finish();

private:
    std::unique_ptr<detail::TextSource> s_;
};

// Stores a read value into a field.
template <class T, class Target>
Result<void> assign(Result<T>&& value, Target& target) {
    if (!value) return std::unexpected(std::move(value.error()));
    target = std::move(*value);
    return {};
}

// Reads one record. read_field(source, record, index) reads the value of field `index`.
template <class R, class S, std::size_t N, class ReadField>
Result<R> read_record(S& s, const RecordInfo& info, const std::array<RecordField, N>& fields,
                      ReadField&& read_field) {
    auto form = s.begin_record(info.expecting);
    if (!form) return std::unexpected(std::move(form.error()));
    R record{};
    if (*form == RecordForm::Object) {
        std::bitset<N> seen;
        for (bool first = true;; first = false) {
            auto key = s.next_key(first);
            if (!key) return std::unexpected(std::move(key.error()));
            if (!*key) break;
            std::size_t index = N;
            for (std::size_t i = 0; i < N; ++i)
                if (fields[i].name == **key) index = i;
            if (index == N) {
                VANTOREL_TRY(s.skip());
                continue;
            }
            if (seen[index]) return std::unexpected(s.error(msg::duplicate_field(fields[index].name)));
            seen.set(index);
            VANTOREL_TRY(read_field(s, record, index));
        }
        for (std::size_t i = 0; i < N; ++i)
            if (!seen[i] && !fields[i].optional)
                return std::unexpected(s.error(msg::missing_field(fields[i].name)));
        return record;
    }
    for (std::size_t i = 0; i < N; ++i) {
        auto more = s.next_element(i == 0);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) {
            for (std::size_t j = i; j < N; ++j)
                if (!fields[j].optional || fields[j].required_in_array)
                    return std::unexpected(s.error(msg::invalid_length(j, info.seq_expecting)));
            return record;
        }
        VANTOREL_TRY(read_field(s, record, i));
    }
    VANTOREL_TRY(s.end_seq(N));
    return record;
}

// A JSON array of items, in order; the first fault ends the reading.
template <class S, class T, class ReadItem>
Result<std::vector<T>> read_list(S& s, std::string_view expecting, ReadItem&& read_item) {
    VANTOREL_TRY(s.begin_seq(expecting));
    std::vector<T> items;
    for (bool first = true;; first = false) {
        auto more = s.next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return items;
        auto item = read_item(s);
        if (!item) return std::unexpected(std::move(item.error()));
        items.push_back(std::move(*item));
    }
}

}  // namespace vantorel::json
