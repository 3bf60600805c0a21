#pragma once

// Rewriting of ONNX model graphs on their protocol-buffer bytes: square powers become
// multiplications, wide splits become trees of splits of at most 6 outputs, large
// deformable-sampling convolutions are computed in channel slices, and symbolic output shapes are
// dropped. Every field that is not rewritten is copied byte for byte.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::ai::onnx_patch {

using Bytes = std::vector<std::uint8_t>;

// A length-delimited field (wire type 2): the key byte field x 8 + 2 (fields 1 to 15), the length
// as a base-128 varint, the bytes.
Bytes encode_field(std::uint32_t field, std::span<const std::uint8_t> bytes);
Bytes encode_field(std::uint32_t field, std::string_view text);

// The byte stream of a node's names: field 1 of every input name, then field 2 of every output
// name, each encoded only when the stream reaches it.
class NodeNameFields {
public:
    NodeNameFields(std::span<const std::string_view> inputs, std::span<const std::string_view> outputs);

    std::optional<std::uint8_t> next();

    struct SizeHint {
        std::size_t lower = 0;               // encoded bytes not yet handed out
        std::optional<std::size_t> upper;    // the same once no name remains to encode
    };
    SizeHint size_hint() const;

private:
    std::span<const std::string_view> inputs_;
    std::span<const std::string_view> outputs_;
    std::size_t next_name_ = 0;  // over inputs, then outputs
    Bytes pending_;
    std::size_t position_ = 0;
};

std::vector<std::string_view> name_views(std::span<const std::string> names);

// A copy with element k set to v; an index beyond the list changes nothing.
std::vector<std::int64_t> replace_dim(std::span<const std::int64_t> dims, std::size_t k, std::int64_t v);

// One field of a message: its number and wire type, where its tag starts and its value's bytes
// (for wire type 2 the payload after the length).
struct Field {
    std::uint32_t number = 0;
    std::uint8_t wire_type = 0;
    std::size_t tag_start = 0;
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    std::uint64_t varint = 0;  // the value of a wire type 0 field
};

// The fields of the message in [begin, end); none when a wire type is not 0, 1, 2 or 5, or a
// varint or field runs past the end.
std::optional<std::vector<Field>> read_fields(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end);

struct Rewritten {
    Bytes model;
    std::size_t replaced = 0;  // graph fields replaced or deleted
};

// The rewritten model; none when the bytes cannot be read, there is no graph or nothing matched.
std::optional<Rewritten> rewrite_model(std::span<const std::uint8_t> model);

// The file to load for the model: its rewritten copy in the cache folder ("<stem>-p2-<size>-<mtime
// ms>.onnx"), made on the first call, or the model's own path when nothing needs rewriting or
// anything fails. The cache lies under HOME; without HOME in a per-user folder of the temporary
// folder, used only while it is the user's own and no link.
std::filesystem::path patched_model_path(const std::filesystem::path& model);

}  // namespace vantorel::ai::onnx_patch
