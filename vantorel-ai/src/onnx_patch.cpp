/*
 * Rewrites an ONNX model at the protobuf byte level and keeps the result as a cached copy.
 * patched_model_path looks for a copy and otherwise passes the file's bytes to rewrite_model,
 * where Rewrite indexes the graph, collects replacements by graph field and then splices them
 * between untouched bytes. It turns squaring into multiplication, wide Splits into trees, and
 * large deformable convolutions into chunks, and drops output shapes with symbolic dimensions. The
 * whole graph must be indexed before the first replacement, as constants may follow the nodes that
 * use them.
 */
#include "vantorel/ai/onnx_patch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai::onnx_patch {

namespace {

// Part of the cached file's name, so raising it makes copies from earlier rules miss and be
// replaced. Raise it when the rewrite's output changes.
constexpr int kRewriteVersion = 2;
// Deformable-sampling blocks whose convolution input holds more elements are chunked.
constexpr double kChunkElementLimit = 7'000'000.0;
// Constant tensors larger than this are never decoded.
constexpr std::size_t kLargestConstant = 4096;
// Splits with more outputs become trees.
constexpr std::size_t kWidestSplit = 6;

// ONNX field numbers.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphNode = 1, kGraphInitializer = 5, kGraphOutput = 12;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOpType = 4, kNodeAttribute = 5;
constexpr std::uint32_t kAttributeName = 1, kAttributeTensor = 5;
constexpr std::uint32_t kTensorDims = 1, kTensorDataType = 2, kTensorFloatData = 4, kTensorInt64Data = 7,
                        kTensorName = 8, kTensorRawData = 9;
constexpr std::uint32_t kValueInfoName = 1, kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1, kTensorTypeElem = 1, kTensorTypeShape = 2;
constexpr std::uint32_t kShapeDim = 1, kDimParam = 2;

// Values of a tensor's data_type field; constants of other types are not decoded.
constexpr std::uint64_t kFloat = 1, kInt64 = 7, kFloat16 = 10;

// Protobuf wire types. Types 3 and 4, the old groups, are not listed and make read_fields give up.
constexpr std::uint8_t kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5;

using Range = std::pair<std::size_t, std::size_t>;  // [first, last) in the model's bytes

// Reads seven bits per byte, lowest first: 0x88 0x03 gives 8 + (3 << 7) = 392. Returns false when
// `end` comes before a byte without the high bit; `pos` has moved by then.
bool read_varint(std::span<const std::uint8_t> bytes, std::size_t& pos, std::size_t end, std::uint64_t& value) {
    value = 0;
    unsigned shift = 0;
    while (pos < end) {
        std::uint8_t byte = bytes[pos++];
        // Shifting a 64-bit value by 64 or more is undefined, so the bytes of an overlong number
        // are consumed but add nothing.
        if (shift < 64) {
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            shift += 7;
        }
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// The inverse of read_varint: 392 gives 0x88 0x03, and 0 still gives one zero byte.
void put_varint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_varint_field(Bytes& out, std::uint32_t field, std::uint64_t value) {
    put_varint(out, std::uint64_t{field} << 3 | kVarint);
    put_varint(out, value);
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Widens an IEEE half float: 0x4000 has exponent 16 and fraction 0, so it gives 1024 * 2^-9 = 2.
// Exponent 0 marks zero and the subnormals, which lack the implied 1024.
double half_to_double(std::uint16_t half) {
    int exponent = (half >> 10) & 0x1f;
    int fraction = half & 0x3ff;
    double value;
    if (exponent == 0)
        value = std::ldexp(fraction, -24);
    else if (exponent == 31)
        value = fraction ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        value = std::ldexp(fraction + 1024, exponent - 25);
    return (half & 0x8000) ? -value : value;
}

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The caller must make sure that sizeof(T) bytes are there.
template <typename T>
T little_endian(const std::uint8_t* p) {
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(value);
}

// The fields of a TensorProto that the rewrite reads.
struct TensorFields {
    std::string name;
    // The two types differ only if the field is repeated: tensor_scalar goes by the first,
    // tensor_integers by the last.
    std::optional<std::uint64_t> first_type;
    std::optional<std::uint64_t> last_type;
    std::vector<double> float_data;
    std::vector<std::int64_t> int64_unpacked;  // int64_data entries of wire type 0
    std::vector<std::int64_t> int64_data;      // packed and unpacked, in order
    // Offsets into the model's bytes, not a copy; a repeated field leaves the last range.
    std::optional<Range> raw_data;
};

// Fails only if the field list itself is malformed. Fields the rewrite does not need are passed
// over, and a packed list that breaks off keeps the values read before the break.
std::optional<TensorFields> read_tensor(std::span<const std::uint8_t> bytes, Range range) {
    auto fields = read_fields(bytes, range.first, range.second);
    if (!fields) return std::nullopt;
    TensorFields tensor;
    for (const Field& f : *fields) {
        if (f.number == kTensorDataType && f.wire_type == kVarint) {
            if (!tensor.first_type) tensor.first_type = f.varint;
            tensor.last_type = f.varint;
        } else if (f.number == kTensorFloatData && f.wire_type == kDelimited) {
            // Packed floats, four bytes each; a remainder of fewer than four bytes is ignored.
            for (std::size_t p = f.value_start; p + 4 <= f.value_end; p += 4) {
                float v;
                std::uint32_t word = little_endian<std::uint32_t>(&bytes[p]);
                std::memcpy(&v, &word, 4);
                tensor.float_data.push_back(v);
            }
        } else if (f.number == kTensorFloatData && f.wire_type == kFixed32) {
            float v;
            std::uint32_t word = little_endian<std::uint32_t>(&bytes[f.value_start]);
            std::memcpy(&v, &word, 4);
            tensor.float_data.push_back(v);
        } else if (f.number == kTensorInt64Data && f.wire_type == kVarint) {
            tensor.int64_unpacked.push_back(static_cast<std::int64_t>(f.varint));
            tensor.int64_data.push_back(static_cast<std::int64_t>(f.varint));
        } else if (f.number == kTensorInt64Data && f.wire_type == kDelimited) {
            std::size_t p = f.value_start;
            std::uint64_t v = 0;
            while (p < f.value_end && read_varint(bytes, p, f.value_end, v))
                tensor.int64_data.push_back(static_cast<std::int64_t>(v));
        } else if (f.number == kTensorName && f.wire_type == kDelimited) {
            tensor.name.assign(reinterpret_cast<const char*>(&bytes[f.value_start]), f.value_end - f.value_start);
        } else if (f.number == kTensorRawData && f.wire_type == kDelimited) {
            tensor.raw_data = Range{f.value_start, f.value_end};
        }
    }
    return tensor;
}

// The tensor's one value; none unless exactly one value is held.
std::optional<double> tensor_scalar(std::span<const std::uint8_t> bytes, const TensorFields& tensor) {
    // The first data type decides how the bytes are read, so a tensor without one has no value.
    if (!tensor.first_type) return std::nullopt;
    std::vector<double> values;
    Range raw = tensor.raw_data.value_or(Range{0, 0});
    switch (*tensor.first_type) {
        case kFloat:
            // Typed and raw values are pooled, so a tensor with one value in each place counts as
            // two and yields none.
            values = tensor.float_data;
            for (std::size_t p = raw.first; p + 4 <= raw.second; p += 4) {
                float v;
                std::uint32_t word = little_endian<std::uint32_t>(&bytes[p]);
                std::memcpy(&v, &word, 4);
                values.push_back(v);
            }
            break;
        case kInt64:
            // Only unpacked int64_data entries count here; a packed list reaches tensor_integers
            // but not this function.
            for (std::int64_t v : tensor.int64_unpacked) values.push_back(static_cast<double>(v));
            for (std::size_t p = raw.first; p + 8 <= raw.second; p += 8)
                values.push_back(static_cast<double>(little_endian<std::int64_t>(&bytes[p])));
            break;
        case kFloat16:
            // Half floats are looked for in the raw bytes only: 00 40 is 0x4000, which gives 2.
            for (std::size_t p = raw.first; p + 2 <= raw.second; p += 2)
                values.push_back(half_to_double(little_endian<std::uint16_t>(&bytes[p])));
            break;
        default: break;
    }
    // The dimensions are not consulted, so a one-element list passes as a scalar too.
    if (values.size() != 1) return std::nullopt;
    return values.front();
}

// Gives an empty list for a tensor of another type, which callers treat like a tensor without
// values. Typed entries come before raw ones.
std::vector<std::int64_t> tensor_integers(std::span<const std::uint8_t> bytes, const TensorFields& tensor) {
    std::vector<std::int64_t> values;
    if (tensor.last_type != kInt64) return values;
    values = tensor.int64_data;
    if (tensor.raw_data)
        for (std::size_t p = tensor.raw_data->first; p + 8 <= tensor.raw_data->second; p += 8)
            values.push_back(little_endian<std::int64_t>(&bytes[p]));
    return values;
}

std::string text_of(std::span<const std::uint8_t> bytes, const Field& field) {
    return {reinterpret_cast<const char*>(&bytes[field.value_start]), field.value_end - field.value_start};
}

// One graph node, with its names copied as strings and its attributes left as ranges in the
// model's bytes.
struct NodeRecord {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string name;
    std::string op_type;
    std::vector<Range> attributes;  // whole fields, tag included
    // The tensor in the attribute named "value", where a Constant node keeps its content.
    std::optional<Range> value_tensor;
    // Index into graph_fields_, the key under which replacements_ holds this node's new bytes.
    std::size_t field_index = 0;

    // An absent input reads as an empty name, which is also how ONNX writes an omitted optional
    // input. The view points into this record.
    std::string_view input(std::size_t i) const { return i < inputs.size() ? std::string_view(inputs[i]) : ""; }
};

// Keeps inputs and outputs in file order, since their position is their meaning. Fails only when
// the node's own field list is malformed.
std::optional<NodeRecord> read_node(std::span<const std::uint8_t> bytes, const Field& node_field) {
    auto fields = read_fields(bytes, node_field.value_start, node_field.value_end);
    if (!fields) return std::nullopt;
    NodeRecord node;
    for (const Field& f : *fields) {
        if (f.wire_type != kDelimited) continue;
        switch (f.number) {
            case kNodeInput: node.inputs.push_back(text_of(bytes, f)); break;
            case kNodeOutput: node.outputs.push_back(text_of(bytes, f)); break;
            case kNodeName: node.name = text_of(bytes, f); break;
            case kNodeOpType: node.op_type = text_of(bytes, f); break;
            case kNodeAttribute: {
                // The range starts at the tag, so encode_node can copy the attribute byte for byte
                // without understanding it.
                node.attributes.push_back({f.tag_start, f.value_end});
                auto attribute = read_fields(bytes, f.value_start, f.value_end);
                // An unreadable attribute does not fail the node; it is still copied whole, just
                // not searched for a tensor.
                if (!attribute) break;
                bool named_value = false;
                std::optional<Range> tensor;
                for (const Field& a : *attribute) {
                    if (a.wire_type != kDelimited) continue;
                    if (a.number == kAttributeName) named_value = text_of(bytes, a) == "value";
                    if (a.number == kAttributeTensor) tensor = Range{a.value_start, a.value_end};
                }
                // Decided after the loop because the name may come before or after the tensor.
                if (named_value && tensor) node.value_tensor = tensor;
                break;
            }
            default: break;
        }
    }
    return node;
}

// Serves as both node and tensor name: node `c`, chunk 1 and word `s2` give `c_part1_s2`.
std::string part_name(std::string_view node, std::size_t chunk, std::string_view word) {
    return fmt::format("{}_part{}_{}", node, chunk, word);
}

// Holds the state of a single rewrite; run is meant to be called once. nodes_ must not change
// after read_graph, because producers_ and readers_ hold indices into it and chunk_deform_conv
// works out a node's index from its address.
class Rewrite {
public:
    // Keeps only a view, so the model's bytes must outlive this object.
    explicit Rewrite(std::span<const std::uint8_t> model) : bytes_(model) {}

    std::optional<Rewritten> run();

private:
    bool read_graph(const Field& graph);
    bool read_constant(Range tensor, std::optional<std::string> key);
    void rewrite_nodes();
    void rewrite_outputs();
    std::optional<std::size_t> producer_is(std::string_view tensor, std::string_view op_type) const;
    // One link of a pattern that producer_chain follows from a tensor back towards the graph's
    // inputs.
    struct Step {
        std::string_view op_type;
        std::size_t next_input;  // the input whose producer is the next step
    };
    std::optional<std::vector<std::size_t>> producer_chain(std::string_view tensor, std::initializer_list<Step> steps) const;
    const std::vector<std::int64_t>* integers(std::string_view tensor) const;

    std::string add_int64_initializer(std::span<const std::int64_t> values);
    Bytes encode_node(std::span<const std::string_view> inputs, std::span<const std::string_view> outputs,
                      std::string_view name, std::string_view op_type, std::span<const Range> attributes) const;
    Bytes encode_node(std::initializer_list<std::string_view> inputs, std::string_view output, std::string_view name,
                      std::string_view op_type, std::span<const Range> attributes) const;
    Bytes split_tree(std::string_view input, std::span<const std::string> outputs, std::span<const std::int64_t> sizes,
                     std::span<const Range> attributes, std::string_view name);
    bool chunk_deform_conv(const NodeRecord& conv);
    bool read_only_within(std::span<const std::size_t> removed, std::size_t kept) const;

    std::span<const std::uint8_t> bytes_;
    // The graph's direct fields in file order. Their indices tie nodes and outputs to
    // replacements_.
    std::vector<Field> graph_fields_;
    std::vector<NodeRecord> nodes_;
    // Output name to the index in nodes_ of the node that makes it; graph inputs and initializers
    // have no entry.
    std::unordered_map<std::string, std::size_t> producers_;
    std::unordered_map<std::string, std::vector<std::size_t>> readers_;  // tensor -> nodes reading it
    std::unordered_set<std::string> graph_outputs_;
    bool outputs_known_ = true;  // every graph output's name could be read
    // Small constants by tensor name. A raw int64 tensor with one value is entered both here and
    // in integer_lists_.
    std::unordered_map<std::string, double> scalars_;
    std::unordered_map<std::string, std::vector<std::int64_t>> integer_lists_;
    std::map<std::size_t, Bytes> replacements_;  // graph field index -> new bytes (empty: deleted)
    // Encoded new initializers, written after the graph's existing fields.
    Bytes appended_;
    // Numbers the new initializers and also names Splits that have no name of their own.
    std::uint64_t counter_ = 0;
};

// Gives nothing when the model cannot be parsed or no rule applied, so a result always holds at
// least one change.
std::optional<Rewritten> Rewrite::run() {
    auto model_fields = read_fields(bytes_, 0, bytes_.size());
    if (!model_fields) return std::nullopt;
    auto graph = std::find_if(model_fields->begin(), model_fields->end(),
                              [](const Field& f) { return f.number == kModelGraph; });
    if (graph == model_fields->end() || graph->wire_type != kDelimited) return std::nullopt;
    if (!read_graph(*graph)) return std::nullopt;
    rewrite_nodes();
    rewrite_outputs();
    if (replacements_.empty()) return std::nullopt;

    Bytes body;
    for (std::size_t i = 0; i < graph_fields_.size(); ++i) {
        // A replacement may hold several encoded nodes, or no bytes at all, which drops the entry.
        // They stand where the old entry stood, so the order of the nodes around them is kept.
        if (auto replaced = replacements_.find(i); replaced != replacements_.end()) {
            append(body, replaced->second);
            continue;
        }
        const Field& f = graph_fields_[i];
        append(body, bytes_.subspan(f.tag_start, f.value_end - f.tag_start));
    }
    // Initializers may follow the nodes here because protobuf lets the entries of different fields
    // come in any order.
    append(body, appended_);

    Rewritten result;
    // Bytes before and after the graph are copied as they are; encode_field writes the graph's new
    // length.
    append(result.model, bytes_.subspan(0, graph->tag_start));
    append(result.model, encode_field(kModelGraph, body));
    append(result.model, bytes_.subspan(graph->value_end));
    // Counts deleted entries too: one chunked convolution with distinct nodes makes 22, namely the
    // Conv, five block nodes and four for each of four corners.
    result.replaced = replacements_.size();
    return result;
}

// Fills the lookup tables in one pass. Returns false, which ends the whole rewrite, when the
// graph, a node or a small constant cannot be parsed.
bool Rewrite::read_graph(const Field& graph) {
    auto fields = read_fields(bytes_, graph.value_start, graph.value_end);
    if (!fields) return false;
    graph_fields_ = std::move(*fields);
    for (std::size_t i = 0; i < graph_fields_.size(); ++i) {
        const Field& f = graph_fields_[i];
        if (f.wire_type != kDelimited) continue;
        if (f.number == kGraphNode) {
            auto node = read_node(bytes_, f);
            if (!node) return false;
            node->field_index = i;
            // nodes_.size() is the index this node is about to get, so both tables must be filled
            // before the push_back below.
            for (const std::string& output : node->outputs) producers_[output] = nodes_.size();
            for (const std::string& input : node->inputs) readers_[input].push_back(nodes_.size());
            // A Constant node's tensor is filed under the node's output, the name its readers use,
            // rather than under the tensor's own name.
            if (node->op_type == "Constant" && node->value_tensor && !node->outputs.empty() &&
                !read_constant(*node->value_tensor, node->outputs.front()))
                return false;
            nodes_.push_back(std::move(*node));
        } else if (f.number == kGraphInitializer) {
            if (!read_constant({f.value_start, f.value_end}, std::nullopt)) return false;
        } else if (f.number == kGraphOutput) {
            // An output that cannot be read does not end the rewrite, but it clears outputs_known_
            // and so rules out every removal of nodes.
            auto info = read_fields(bytes_, f.value_start, f.value_end);
            bool named = false;
            for (const Field& g : info ? *info : std::vector<Field>{})
                if (g.number == kValueInfoName && g.wire_type == kDelimited) {
                    graph_outputs_.insert(text_of(bytes_, g));
                    named = true;
                }
            outputs_known_ = outputs_known_ && named;
        }
    }
    return true;
}

// Whether every output of the nodes to be removed is read only by them and by the node `kept`
// (which is replaced), and none is an output of the graph.
bool Rewrite::read_only_within(std::span<const std::size_t> removed, std::size_t kept) const {
    // With an output's name unknown, a removed tensor might be that output, so nothing may go.
    if (!outputs_known_) return false;
    const std::unordered_set<std::size_t> gone(removed.begin(), removed.end());
    for (std::size_t index : removed)
        for (const std::string& output : nodes_[index].outputs) {
            if (graph_outputs_.contains(output)) return false;
            auto readers = readers_.find(output);
            // A tensor that no node reads does not stand in the way.
            if (readers == readers_.end()) continue;
            for (std::size_t reader : readers->second)
                if (reader != kept && !gone.contains(reader)) return false;
        }
    return true;
}

// Enters a small tensor into the constants under the key, or its own name; false when it cannot
// be read.
bool Rewrite::read_constant(Range range, std::optional<std::string> key) {
    // The limit is on the encoded tensor, name and headers included, so 512 raw int64 values (4096
    // bytes) are already too many. Skipping is a success: the constant stays out of the tables and
    // rules that need it do not apply.
    if (range.second - range.first > kLargestConstant) return true;
    auto tensor = read_tensor(bytes_, range);
    if (!tensor) return false;
    std::string name = key ? std::move(*key) : tensor->name;
    if (auto scalar = tensor_scalar(bytes_, *tensor)) scalars_[name] = *scalar;
    if (auto list = tensor_integers(bytes_, *tensor); !list.empty()) integer_lists_[name] = std::move(list);
    return true;
}

// Finds nothing if the tensor is a graph input or initializer, or if its producer is of another
// type.
std::optional<std::size_t> Rewrite::producer_is(std::string_view tensor, std::string_view op_type) const {
    auto found = producers_.find(std::string(tensor));
    if (found == producers_.end() || nodes_[found->second].op_type != op_type) return std::nullopt;
    return found->second;
}

// The nodes met walking up from the tensor's producer, each of the step's op_type.
std::optional<std::vector<std::size_t>> Rewrite::producer_chain(std::string_view tensor,
                                                                std::initializer_list<Step> steps) const {
    std::vector<std::size_t> found;
    // Each step checks the current tensor's producer, then moves to the input that step names.
    // {"Mul", 1}, {"Reshape", 0} thus asks for a Mul whose second input comes from a Reshape. One
    // mismatch discards the whole chain.
    for (const Step& step : steps) {
        auto index = producer_is(tensor, step.op_type);
        if (!index) return std::nullopt;
        found.push_back(*index);
        tensor = nodes_[*index].input(step.next_input);
    }
    return found;
}

// The pointer leads into integer_lists_ and stays valid during the rewrite, as the table is not
// changed after read_graph. Null means the tensor is not a known integer list.
const std::vector<std::int64_t>* Rewrite::integers(std::string_view tensor) const {
    auto found = integer_lists_.find(std::string(tensor));
    return found == integer_lists_.end() ? nullptr : &found->second;
}

// Applies at most one rule per node. Deletions by chunk_deform_conv cannot hit a replaced Pow or
// Split, because its patterns contain neither type.
void Rewrite::rewrite_nodes() {
    for (const NodeRecord& node : nodes_) {
        if (node.op_type == "Pow" && node.inputs.size() >= 2) {
            auto exponent = scalars_.find(node.inputs[1]);
            // Only a known constant of exactly 2 counts. The Mul reads the base twice and keeps
            // the node's name and outputs, so readers of x^2 get x * x unnoticed; the exponent
            // constant stays in the graph.
            if (exponent != scalars_.end() && exponent->second == 2.0) {
                std::string_view base = node.inputs[0];
                std::vector<std::string_view> inputs{base, base};
                replacements_[node.field_index] =
                    encode_node(inputs, name_views(node.outputs), node.name, "Mul", {});
            }
        } else if (node.op_type == "Split" && node.outputs.size() > kWidestSplit && node.inputs.size() >= 2) {
            // The sizes must be a known constant with one entry per output, because the tree has
            // to add them up group by group.
            const auto* sizes = integers(node.inputs[1]);
            if (sizes && sizes->size() == node.outputs.size()) {
                // An empty name would make the intermediate tensors of two unnamed Splits collide.
                // Each tree raises counter_ at least once, so the next unnamed Split gets another
                // number.
                std::string name = node.name.empty() ? "split_" + std::to_string(counter_) : node.name;
                replacements_[node.field_index] = split_tree(node.inputs[0], node.outputs, *sizes, node.attributes, name);
            }
        } else if (node.op_type == "Conv") {
            // The result is not needed: false means that the Conv and its block stay as they were.
            chunk_deform_conv(node);
        }
    }
}

// Walks from each output entry down through type, tensor type and shape to the dimensions. If one
// dimension has a symbolic name, the entry is rebuilt with its name and element type but no shape,
// so a batch by 1000 output no longer declares either dimension. An unreadable level is skipped.
void Rewrite::rewrite_outputs() {
    for (std::size_t i = 0; i < graph_fields_.size(); ++i) {
        const Field& output = graph_fields_[i];
        if (output.number != kGraphOutput || output.wire_type != kDelimited) continue;
        auto info = read_fields(bytes_, output.value_start, output.value_end);
        if (!info) continue;
        std::optional<Range> name;
        std::optional<std::uint64_t> elem_type;
        bool has_shape = false;
        bool symbolic = false;
        for (const Field& f : *info) {
            // The range includes the tag, so the name field can be copied unchanged below.
            if (f.number == kValueInfoName && f.wire_type == kDelimited) name = Range{f.tag_start, f.value_end};
            if (f.number != kValueInfoType || f.wire_type != kDelimited) continue;
            auto type = read_fields(bytes_, f.value_start, f.value_end);
            if (!type) continue;
            for (const Field& t : *type) {
                if (t.number != kTypeTensor || t.wire_type != kDelimited) continue;
                auto tensor_type = read_fields(bytes_, t.value_start, t.value_end);
                if (!tensor_type) continue;
                for (const Field& e : *tensor_type) {
                    if (e.number == kTensorTypeElem && e.wire_type == kVarint) elem_type = e.varint;
                    if (e.number != kTensorTypeShape || e.wire_type != kDelimited) continue;
                    auto shape = read_fields(bytes_, e.value_start, e.value_end);
                    if (!shape) continue;
                    has_shape = true;
                    for (const Field& d : *shape) {
                        if (d.number != kShapeDim || d.wire_type != kDelimited) continue;
                        auto dim = read_fields(bytes_, d.value_start, d.value_end);
                        if (!dim) continue;
                        for (const Field& p : *dim) symbolic |= p.number == kDimParam && p.wire_type == kDelimited;
                    }
                }
            }
        }
        // Outputs with fixed dimensions only, or without an element type to carry over, keep their
        // entry.
        if (!name || !elem_type || !has_shape || !symbolic) continue;
        // Built from the inside out, as each protobuf message is preceded by its length.
        Bytes tensor_type;
        put_varint_field(tensor_type, kTensorTypeElem, *elem_type);
        Bytes value_info(bytes_.begin() + static_cast<std::ptrdiff_t>(name->first),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(name->second));
        append(value_info, encode_field(kValueInfoType, encode_field(kTypeTensor, tensor_type)));
        replacements_[i] = encode_field(kGraphOutput, value_info);
    }
}

// Queues a one-dimensional int64 constant in appended_ and returns its name for use as a node
// input. Call it only once a rewrite is certain, since a queued constant is not withdrawn.
std::string Rewrite::add_int64_initializer(std::span<const std::int64_t> values) {
    std::string name = "patch_sizes_" + std::to_string(counter_++);
    Bytes tensor;
    // A single dims entry makes the tensor a list, even when it holds one value.
    put_varint_field(tensor, kTensorDims, values.size());
    put_varint_field(tensor, kTensorDataType, kInt64);
    append(tensor, encode_field(kTensorName, name));
    Bytes raw;
    // Raw data is little-endian, eight bytes a value; the unsigned cast makes the shift plain, so
    // -1 becomes eight 0xff bytes.
    for (std::int64_t v : values)
        for (int i = 0; i < 8; ++i) raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    append(tensor, encode_field(kTensorRawData, raw));
    append(appended_, encode_field(kGraphInitializer, tensor));
    return name;
}

// Returns a complete graph field, tag and length included, so that several results can simply be
// appended to one replacement. Attributes are ranges in the source model and are copied from
// there.
Bytes Rewrite::encode_node(std::span<const std::string_view> inputs, std::span<const std::string_view> outputs,
                           std::string_view name, std::string_view op_type, std::span<const Range> attributes) const {
    NodeNameFields names(inputs, outputs);
    Bytes node;
    if (auto first = names.next()) {
        // One byte has been taken already, so the room needed is that byte plus the rest of the
        // first name's field, but at least 8.
        node.reserve(std::max<std::size_t>(8, names.size_hint().lower + 1));
        node.push_back(*first);
        while (auto byte = names.next()) {
            // Grows only when full, by what is left of the current name field plus this byte.
            if (node.size() == node.capacity()) node.reserve(node.capacity() + names.size_hint().lower + 1);
            node.push_back(*byte);
        }
    }
    append(node, encode_field(kNodeName, name));
    append(node, encode_field(kNodeOpType, op_type));
    for (const Range& attribute : attributes)
        append(node, bytes_.subspan(attribute.first, attribute.second - attribute.first));
    return encode_field(kGraphNode, node);
}

Bytes Rewrite::encode_node(std::initializer_list<std::string_view> inputs, std::string_view output,
                           std::string_view name, std::string_view op_type, std::span<const Range> attributes) const {
    // The one-element span points at the parameter `output`, which lives until the inner call
    // returns.
    return encode_node(std::span(inputs.begin(), inputs.size()), std::span(&output, 1), name, op_type, attributes);
}

// Builds a Split with at most six outputs whose groups are split again below it. For 7 outputs the
// group size is 2: the root yields three pairs, named after starts 0, 2 and 4, and output 6
// directly. The node's attributes are repeated on each Split, so the axis stays the same.
Bytes Rewrite::split_tree(std::string_view input, std::span<const std::string> outputs,
                          std::span<const std::int64_t> sizes, std::span<const Range> attributes, std::string_view name) {
    std::size_t n = outputs.size();
    // Ends the recursion: few enough outputs fit in one node with its own list of sizes.
    if (n <= kWidestSplit) {
        std::string sizes_name = add_int64_initializer(sizes);
        std::vector<std::string_view> inputs{input, sizes_name};
        return encode_node(inputs, name_views(outputs), name, "Split", attributes);
    }
    // Rounded up, so there are never more than six groups: 40 outputs give size 7, with five
    // groups of 7 and one of 5. The groups of 7 are split once more.
    std::size_t group = (n + kWidestSplit - 1) / kWidestSplit;
    std::vector<std::string> group_names;
    std::vector<std::int64_t> group_sizes;
    Bytes children;
    for (std::size_t start = 0; start < n; start += group) {
        std::size_t count = std::min(group, n - start);
        std::int64_t sum = 0;
        // An intermediate tensor is as long as its outputs together, which keeps the total size
        // along the axis.
        for (std::size_t i = start; i < start + count; ++i) sum += sizes[i];
        group_sizes.push_back(sum);
        // A group of one needs no Split of its own; the parent writes the final output directly.
        if (count == 1) {
            group_names.push_back(outputs[start]);
            continue;
        }
        // The new tensor, the Split that reads it and the prefix for deeper levels share this
        // name, and the start index keeps siblings apart.
        std::string intermediate = fmt::format("{}_patch_{}", name, start);
        append(children, split_tree(intermediate, outputs.subspan(start, count), sizes.subspan(start, count),
                                    attributes, intermediate));
        group_names.push_back(std::move(intermediate));
    }
    // At most six names are left, so this call makes a single node. It goes before the children
    // because ONNX wants a tensor's producer ahead of its readers.
    Bytes tree = split_tree(input, group_names, group_sizes, attributes, name);
    append(tree, children);
    return tree;
}

// Replaces a convolution and the sampling block that feeds it with copies that each handle a range
// of channels and are added up, so the tensors in between are smaller. Each check that can fail
// comes before the first new initializer, so returning false leaves no trace.
bool Rewrite::chunk_deform_conv(const NodeRecord& conv) {
    if (conv.inputs.size() < 2 || conv.outputs.empty()) return false;
    // Conv <- Reshape R1 <- Transpose T1 <- Reshape R2 <- Mul M0 <- Sum S0 of four corners.
    auto block = producer_chain(conv.input(0), {{"Reshape", 0}, {"Transpose", 0}, {"Reshape", 0}, {"Mul", 0}, {"Sum", 0}});
    // The pattern needs exactly four corners; the nodes are listed from the Conv upwards, so index
    // 4 is the Sum.
    if (!block || nodes_[(*block)[4]].inputs.size() != 4) return false;
    auto [r1, t1, r2, m0, s0] = std::array{(*block)[0], (*block)[1], (*block)[2], (*block)[3], (*block)[4]};

    // Both Reshape targets must be known constants, because each chunk needs its own version with
    // fewer channels. Dimension 1 of the Conv's input is the channel count.
    const auto* shape_a = integers(nodes_[r2].input(1));
    const auto* shape_b = integers(nodes_[r1].input(1));
    if (!shape_a || !shape_b || shape_b->size() < 2) return false;
    std::int64_t channels = (*shape_b)[1];
    // Multiplied as doubles, since large dimensions could overflow an integer product.
    double elements = 1.0;
    for (std::int64_t dim : *shape_b) elements *= static_cast<double>(dim);
    // A 1 x 256 x 300 x 300 input has 23,040,000 elements, 3.29 times the limit, and so wants 4
    // chunks.
    double wanted = std::ceil(elements / kChunkElementLimit);
    // The negated test also catches NaN, and a -1 in the shape makes the product zero or negative,
    // which means no chunking. Huge values are capped because converting them to an integer would
    // be undefined.
    std::int64_t chunks = !(wanted > 0.0) ? 0
                          : wanted >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                             : static_cast<std::int64_t>(wanted);
    chunks = std::min(chunks, channels);
    // One chunk would gain nothing. The channel count must sit at dimension 1 here and at
    // dimension 2 in the corners' shapes, as these are the places that get the chunk's width.
    if (chunks <= 1 || shape_a->size() < 2 || (*shape_a)[1] != channels) return false;

    // Indices into nodes_ of one corner's four nodes, and its Reshape target, which belongs to
    // integer_lists_.
    struct Corner {
        std::size_t weigh, reshape, transpose, gather;
        const std::vector<std::int64_t>* shape;
    };
    std::vector<Corner> corners;
    for (std::size_t k = 0; k < 4; ++k) {
        // Sum input <- Mul W <- (second input) Reshape Q <- Transpose P <- GatherND G.
        auto corner = producer_chain(nodes_[s0].input(k), {{"Mul", 1}, {"Reshape", 0}, {"Transpose", 0}, {"GatherND", 0}});
        if (!corner) return false;
        auto [weigh, reshape, transpose, gather] = std::array{(*corner)[0], (*corner)[1], (*corner)[2], (*corner)[3]};
        const auto* shape = integers(nodes_[reshape].input(1));
        if (!shape || shape->size() < 3 || (*shape)[2] != channels) return false;
        corners.push_back({weigh, reshape, transpose, gather, shape});
    }
    // The block's nodes go: a tensor of theirs that another node reads keeps the block whole.
    std::vector<std::size_t> removed(block->begin(), block->end());
    for (const Corner& c : corners) removed.insert(removed.end(), {c.weigh, c.reshape, c.transpose, c.gather});
    // The subtraction gives the Conv's own index, so `conv` must be an element of nodes_ and not a
    // copy.
    if (!read_only_within(removed, static_cast<std::size_t>(&conv - nodes_.data()))) return false;
    // ... and the chunks read only tensors that stay.
    std::vector<std::string_view> kept_inputs{nodes_[m0].input(1), conv.input(1), conv.input(2)};
    for (const Corner& c : corners)
        kept_inputs.insert(kept_inputs.end(), {nodes_[c.gather].input(0), nodes_[c.gather].input(1), nodes_[c.weigh].input(0)});
    for (std::string_view tensor : kept_inputs)
        if (auto producer = producers_.find(std::string(tensor));
            producer != producers_.end() && std::find(removed.begin(), removed.end(), producer->second) != removed.end())
            return false;

    const NodeRecord& R1 = nodes_[r1];
    const NodeRecord& T1 = nodes_[t1];
    const NodeRecord& R2 = nodes_[r2];
    const NodeRecord& M0 = nodes_[m0];
    // Rounded up, so there may be fewer chunks than planned: 9 channels in 4 chunks give size 3
    // and three chunks. At least two always result, which matters because the Conv's output is
    // written by the last addition.
    std::int64_t chunk_size = (channels + chunks - 1) / chunks;
    Bytes out;
    std::string total;
    for (std::int64_t first = 0, i = 0; first < channels; first += chunk_size, ++i) {
        std::int64_t last = std::min(first + chunk_size, channels);
        std::int64_t width = last - first;
        auto chunk = static_cast<std::size_t>(i);
        auto name = [&](std::string_view word) { return part_name(conv.name, chunk, word); };
        // Bounds for the slices, shared by this chunk's four corners and its weights. The gathered
        // data has its channels on the last axis, the weights on axis 1.
        std::string starts = add_int64_initializer(std::vector<std::int64_t>{first});
        std::string ends = add_int64_initializer(std::vector<std::int64_t>{last});
        std::string last_axis = add_int64_initializer(std::vector<std::int64_t>{-1});

        std::string sum;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const Corner& c = corners[k];
            const NodeRecord& gather = nodes_[c.gather];
            std::string shape = add_int64_initializer(replace_dim(*c.shape, 2, width));
            std::string slice = name(fmt::format("slice{}", k)), pick = name(fmt::format("pick{}", k));
            std::string flip = name(fmt::format("flip{}", k)), reshaped = name(fmt::format("shape{}", k));
            std::string weighted = name(fmt::format("mul{}", k));
            // Slicing before the gather is what saves memory: only this chunk's channels are
            // picked. The indices are the same for each chunk and are used whole.
            append(out, encode_node({gather.input(0), starts, ends, last_axis}, slice, slice, "Slice", {}));
            append(out, encode_node({slice, gather.input(1)}, pick, pick, "GatherND", gather.attributes));
            append(out, encode_node({pick}, flip, flip, "Transpose", nodes_[c.transpose].attributes));
            append(out, encode_node({flip, shape}, reshaped, reshaped, "Reshape", nodes_[c.reshape].attributes));
            append(out, encode_node({nodes_[c.weigh].input(0), reshaped}, weighted, weighted, "Mul", {}));
            // The four-way Sum becomes a running chain of Adds, starting from the first corner.
            if (k == 0) {
                sum = weighted;
            } else {
                std::string added = name(fmt::format("add{}", k));
                append(out, encode_node({sum, weighted}, added, added, "Add", {}));
                sum = added;
            }
        }

        std::string shape_a_part = add_int64_initializer(replace_dim(*shape_a, 1, width));
        std::string shape_b_part = add_int64_initializer(replace_dim(*shape_b, 1, width));
        std::string channel_axis = add_int64_initializer(std::vector<std::int64_t>{1});
        std::string scaled = name("scaled"), s1 = name("s1"), turn = name("turn"), s2 = name("s2");
        std::string weight = name("weight"), convolved = name("conv");
        // Repeats the old block's tail, scaling, Reshape, Transpose and Reshape, with the old
        // attributes and the channel dimension narrowed to this chunk.
        append(out, encode_node({sum, M0.input(1)}, scaled, scaled, "Mul", {}));
        append(out, encode_node({scaled, shape_a_part}, s1, s1, "Reshape", R2.attributes));
        append(out, encode_node({s1}, turn, turn, "Transpose", T1.attributes));
        append(out, encode_node({turn, shape_b_part}, s2, s2, "Reshape", R1.attributes));
        // An ungrouped convolution sums over its input channels, so convolving each channel range
        // with its matching weights and adding the results gives the full output.
        append(out, encode_node({conv.input(1), starts, ends, channel_axis}, weight, weight, "Slice", {}));
        // The bias goes into the first chunk only; in each chunk it would be added several times
        // over.
        if (chunk == 0 && !conv.input(2).empty())
            append(out, encode_node({s2, weight, conv.input(2)}, convolved, convolved, "Conv", conv.attributes));
        else
            append(out, encode_node({s2, weight}, convolved, convolved, "Conv", conv.attributes));
        if (chunk == 0) {
            total = convolved;
        } else {
            std::string added = name("total");
            // The last addition takes the Conv's output name, so the nodes that read it need no
            // change.
            std::string result = last == channels ? conv.outputs.front() : added;
            append(out, encode_node({total, convolved}, result, added, "Add", {}));
            total = result;
        }
    }

    // The Conv's place comes after everything its block read, so the inputs of the new nodes exist
    // by then.
    replacements_[conv.field_index] = std::move(out);
    // Empty bytes delete the old nodes, whose output names nothing refers to any more.
    for (std::size_t index : removed) replacements_[nodes_[index].field_index] = {};
    return true;
}

// The rewritten copies' folder: under HOME, else a per-user folder in the temporary folder that
// is made private and used only while it is this user's own folder and not a link.
std::optional<fs::path> cache_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset. The folder may not exist yet; patched_model_path creates it
    // before writing.
    if (home && *home) return fs::path(home) / "Library/Caches/Vantorel Studio Native/models";
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return std::nullopt;
    fs::path folder = temp / fmt::format("vantorel-models-{}", ::geteuid());
    ::mkdir(folder.c_str(), 0700);
    // The result of mkdir is not looked at, since the folder may be left from an earlier run; this
    // check decides for both cases.
    if (!files::is_private_folder(folder)) return std::nullopt;
    return folder;
}

// "<stem>-p<digits>-<digits>-<digits>.onnx": a rewritten copy of the model with that stem.
bool is_rewritten_copy(std::string_view name, std::string_view stem) {
    // For the stem `face`, `face-p2-1000-5000.onnx` matches, while `face-big-p2-1000-5000.onnx`
    // does not, so copies of a model with a longer stem are left alone.
    if (!name.starts_with(stem) || !name.ends_with(".onnx")) return false;
    name.remove_prefix(stem.size());
    name.remove_suffix(5);
    if (!name.starts_with("-p")) return false;
    name.remove_prefix(2);
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        if (digits == 0) return false;
        name.remove_prefix(digits);
        // A hyphen must follow the first two numbers; after the third, nothing may be left.
        if (part < 2) {
            if (!name.starts_with("-")) return false;
            name.remove_prefix(1);
        }
    }
    return name.empty();
}

// Clears copies made from earlier states of the model or by earlier rules. Failures are ignored,
// as a leftover copy costs only disk space.
void remove_older_copies(const fs::path& folder, std::string_view stem, const fs::path& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->path().filename() != keep.filename() && is_rewritten_copy(name, stem)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace

// Writes tag, length and content. The tag is a single byte, which holds for field numbers up to
// 15; the largest used here is 12, giving 12 * 8 + 2 = 98.
Bytes encode_field(std::uint32_t field, std::span<const std::uint8_t> bytes) {
    Bytes out;
    out.reserve(bytes.size() + 8);
    out.push_back(static_cast<std::uint8_t>(field * 8 + kDelimited));
    put_varint(out, bytes.size());
    append(out, bytes);
    return out;
}

Bytes encode_field(std::uint32_t field, std::string_view text) { return encode_field(field, as_bytes(text)); }

// Keeps the spans without copying, so the names must live as long as this object.
NodeNameFields::NodeNameFields(std::span<const std::string_view> inputs, std::span<const std::string_view> outputs)
    : inputs_(inputs), outputs_(outputs) {}

// Hands out the encoded name fields byte by byte, inputs first and then outputs. It encodes one
// name at a time and moves to the next when the pending bytes run out.
std::optional<std::uint8_t> NodeNameFields::next() {
    while (position_ >= pending_.size()) {
        if (next_name_ >= inputs_.size() + outputs_.size()) return std::nullopt;
        bool input = next_name_ < inputs_.size();
        pending_ = encode_field(input ? kNodeInput : kNodeOutput,
                                input ? inputs_[next_name_] : outputs_[next_name_ - inputs_.size()]);
        position_ = 0;
        ++next_name_;
    }
    return pending_[position_++];
}

// The lower bound covers just the rest of the current name. An upper bound is given only after the
// last name has been taken up, when both are exact.
NodeNameFields::SizeHint NodeNameFields::size_hint() const {
    SizeHint hint;
    hint.lower = pending_.size() - position_;
    if (next_name_ >= inputs_.size() + outputs_.size()) hint.upper = hint.lower;
    return hint;
}

// The views point into the given strings, which must not be changed or destroyed while they are in
// use.
std::vector<std::string_view> name_views(std::span<const std::string> names) {
    return {names.begin(), names.end()};
}

// {1, 256, 300} with k = 1 and v = 64 gives {1, 64, 300}; a k past the end gives an unchanged
// copy.
std::vector<std::int64_t> replace_dim(std::span<const std::int64_t> dims, std::size_t k, std::int64_t v) {
    std::vector<std::int64_t> out(dims.begin(), dims.end());
    if (k < out.size()) out[k] = v;
    return out;
}

// Splits one message level into fields without copying: each records offsets into `bytes`, and a
// nested message is read by calling again with its value range. An empty range gives an empty
// list, while a malformed one gives none at all.
std::optional<std::vector<Field>> read_fields(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
    if (begin > end || end > bytes.size()) return std::nullopt;
    std::vector<Field> fields;
    std::size_t pos = begin;
    while (pos < end) {
        Field field;
        field.tag_start = pos;
        std::uint64_t tag = 0;
        if (!read_varint(bytes, pos, end, tag)) return std::nullopt;
        // Capped rather than cut to 32 bits, so an oversized number cannot wrap round and pass for
        // a known field.
        field.number = static_cast<std::uint32_t>(std::min<std::uint64_t>(tag >> 3, std::numeric_limits<std::uint32_t>::max()));
        field.wire_type = static_cast<std::uint8_t>(tag & 7);
        switch (field.wire_type) {
            case kVarint:
                field.value_start = pos;
                if (!read_varint(bytes, pos, end, field.varint)) return std::nullopt;
                break;
            case kFixed64:
            case kFixed32: {
                std::size_t size = field.wire_type == kFixed64 ? 8 : 4;
                if (end - pos < size) return std::nullopt;
                field.value_start = pos;
                pos += size;
                break;
            }
            case kDelimited: {
                std::uint64_t length = 0;
                // Compared with the bytes that remain; adding the length to pos first could
                // overflow.
                if (!read_varint(bytes, pos, end, length) || length > end - pos) return std::nullopt;
                field.value_start = pos;
                pos += static_cast<std::size_t>(length);
                break;
            }
            default: return std::nullopt;
        }
        field.value_end = pos;
        fields.push_back(field);
    }
    return fields;
}

std::optional<Rewritten> rewrite_model(std::span<const std::uint8_t> model) { return Rewrite(model).run(); }

// Returns the path to load: a rewritten copy if there is one or one can be made, otherwise the
// model itself. No failure is reported, because the original is still the right answer. A model
// that needs no rewriting gets no copy and is read again on each call.
fs::path patched_model_path(const fs::path& model) {
    struct stat info {};
    if (::stat(model.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0 || !model.has_stem())
        return model;
    auto folder = cache_folder();
    if (!folder) return model;
    // Whole milliseconds: 12 s and 345,678,901 ns give 12345.
    std::int64_t modified_ms = std::int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    std::string stem = model.stem().string();
    // Version, size and modification time make up the key, so an edited model or a new rule set
    // leads to a new name instead of an outdated copy.
    fs::path cached = *folder / fmt::format("{}-p{}-{}-{}.onnx", stem, kRewriteVersion, info.st_size, modified_ms);
    std::error_code ec;
    // An existing copy is used without reading the model, which is why the file must appear under
    // this name only when complete.
    if (fs::exists(cached, ec)) return cached;

    auto bytes = files::read_file(model);
    if (!bytes) return model;
    auto rewritten = rewrite_model(as_bytes(*bytes));
    if (!rewritten || rewritten->replaced == 0) return model;

    fs::create_directories(*folder, ec);
    if (ec) return model;
    // Must follow create_directories, as it lists the folder. The new copy's own name is spared.
    remove_older_copies(*folder, stem, cached);
    std::string_view text(reinterpret_cast<const char*>(rewritten->model.data()), rewritten->model.size());
    if (!files::write_atomically(cached, text)) return model;
    log::get("vantorel_ai::onnx_patch")->info("rewrote {} graph entries of {}", rewritten->replaced, model.string());
    return cached;
}

}  // namespace vantorel::ai::onnx_patch
