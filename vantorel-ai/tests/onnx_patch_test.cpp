/*
 * Checks the rewriting of ONNX graphs, from the single protobuf bytes up to the cached copy on
 * disk. Tests of the rewrite read the new bytes back with read_graph, a small reader built on
 * read_fields, and compare nodes, sizes and names with values worked out by hand. Where the
 * runtime is needed, expect_same_outputs also runs the old and the new model on the same random
 * inputs. The last tests call patched_model_path with HOME or TMPDIR pointed at a temporary
 * folder, and check which path comes back and what is left in the cache folder.
 */
#include "vantorel/ai/onnx_patch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime_required.hpp"
#include "test_scopes.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/random.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
namespace onnx_patch = vantorel::ai::onnx_patch;
namespace sessions = vantorel::ai::sessions;
using onnx_patch::Bytes;
using vantorel::testing::stand_in_model;
using vantorel::testing::TempDir;

namespace {

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// An unreadable file gives no bytes. A test that expects no rewrite would pass on those too, so
// check for empty bytes first where that matters.
Bytes file_bytes(const fs::path& path) {
    auto text = vantorel::files::read_file(path);
    return text ? bytes_of(*text) : Bytes{};
}

// What a test reads back of a model graph.
struct Node {
    std::string op_type, name;
    std::vector<std::string> inputs, outputs;
};

// Holds copies of names and numbers, so it stays valid after the model bytes are gone. Every named
// initializer is in initializer_order, but only int64 ones stored as raw data have their values
// here. Looking up another name with [] gives an empty list, so a comparison fails instead of
// throwing.
struct Graph {
    std::vector<Node> nodes;
    std::map<std::string, std::vector<std::int64_t>> int64_initializers;  // from raw_data
    std::vector<std::string> initializer_order;
    std::map<std::string, bool> output_has_shape;
};

// The offsets in a field count from the start of the whole buffer, also for fields of nested
// messages, so always pass the full model and not a part of it.
std::string text(const Bytes& bytes, const onnx_patch::Field& f) {
    return {reinterpret_cast<const char*>(&bytes[f.value_start]), f.value_end - f.value_start};
}

// A range that does not parse marks the test as failed and yields an empty list, so callers can go
// on without checking.
std::vector<onnx_patch::Field> fields(const Bytes& bytes, std::size_t begin, std::size_t end) {
    auto read = onnx_patch::read_fields(bytes, begin, end);
    EXPECT_TRUE(read.has_value());
    return read.value_or(std::vector<onnx_patch::Field>{});
}

// Returns a copy, because callers search in temporary lists that are gone by the next statement.
// For a repeated field it finds the first entry only.
std::optional<onnx_patch::Field> field(const std::vector<onnx_patch::Field>& list, std::uint32_t number) {
    for (const auto& f : list)
        if (f.number == number) return f;
    return std::nullopt;
}

// Walks down the ONNX schema by field number: 7 of the model is the graph, and inside it 1 is a
// node, 5 an initializer and 12 an output. Without a graph field the result is empty.
Graph read_graph(const Bytes& model) {
    Graph graph;
    auto graph_field = field(fields(model, 0, model.size()), 7);
    if (!graph_field) return graph;
    for (const auto& f : fields(model, graph_field->value_start, graph_field->value_end)) {
        // The other graph fields are skipped before their contents are parsed; some, such as the
        // graph's name, are plain text, and reading them as messages would fail the test.
        if (f.number != 1 && f.number != 5 && f.number != 12) continue;
        auto inner = fields(model, f.value_start, f.value_end);
        if (f.number == 1) {
            Node node;
            // Inputs and outputs are repeated fields and are collected in file order, which is the
            // order the operator takes them in.
            for (const auto& n : inner) {
                if (n.number == 1) node.inputs.push_back(text(model, n));
                if (n.number == 2) node.outputs.push_back(text(model, n));
                if (n.number == 3) node.name = text(model, n);
                if (n.number == 4) node.op_type = text(model, n);
            }
            graph.nodes.push_back(node);
        } else if (f.number == 5) {
            auto name = field(inner, 8);
            auto type = field(inner, 2);
            auto raw = field(inner, 9);
            if (!name) continue;
            graph.initializer_order.push_back(text(model, *name));
            // Data type 7 is int64 and field 9 the raw data. A tensor that keeps its numbers in
            // another field is listed by name only.
            if (type && type->varint == 7 && raw) {
                std::vector<std::int64_t> values((raw->value_end - raw->value_start) / 8);
                // Copied instead of cast, since the values may start at any byte of the model and
                // need not be aligned for int64.
                std::memcpy(values.data(), &model[raw->value_start], values.size() * 8);
                graph.int64_initializers[text(model, *name)] = values;
            }
        } else if (f.number == 12) {
            auto name = field(inner, 1);
            auto type = field(inner, 2);
            bool shape = false;
            // The shape sits three levels down: the output's type, its tensor type, then field 2
            // of that. If a level is missing, the output counts as having no shape.
            if (type)
                if (auto tensor = field(fields(model, type->value_start, type->value_end), 1))
                    shape = field(fields(model, tensor->value_start, tensor->value_end), 2).has_value();
            if (name) graph.output_has_shape[text(model, *name)] = shape;
        }
    }
    return graph;
}

// The pointer leads into graph.nodes, so it holds only while that graph lives and its node list is
// not changed. When names repeat, the first node wins.
const Node* node_named(const Graph& graph, std::string_view name) {
    for (const Node& node : graph.nodes)
        if (node.name == name) return &node;
    return nullptr;
}

struct ModelInput {
    std::string name;
    std::vector<std::int64_t> shape;
};

// Every output of the model for seeded random inputs.
std::vector<sessions::Output> run_all(const fs::path& model, const std::vector<ModelInput>& inputs) {
    auto session = sessions::build_session(model, 4, false);
    EXPECT_TRUE(session.has_value()) << model << ": " << (session ? "" : session.error().message());
    if (!session) return {};
    std::vector<sessions::Input> tensors;
    // Seeds start again at 1 in each call and go up by one per input, so two models given the same
    // list of inputs see exactly the same numbers.
    unsigned seed = 1;
    for (const ModelInput& input : inputs) {
        std::size_t count = 1;
        for (std::int64_t d : input.shape) count *= static_cast<std::size_t>(d);
        tensors.push_back({input.name, {input.shape, vantorel::testing::random_floats(count, seed++, -1.0f, 1.0f)}});
    }
    std::vector<sessions::Slot> outputs;
    // Asks for each output by its position, so the results of two models can be compared index by
    // index.
    for (std::size_t i = 0; i < session->output_names().size(); ++i) outputs.emplace_back(i);
    auto run = session->run(std::move(tensors), outputs);
    EXPECT_TRUE(run.has_value()) << model << ": " << (run ? "" : run.error().message());
    return run.value_or(std::vector<sessions::Output>{});
}

// The rewritten model computes what the original does.
void expect_same_outputs(const fs::path& original, const Bytes& rewritten, const std::vector<ModelInput>& inputs,
                         float tolerance) {
    TempDir dir;
    fs::path copy = dir / "rewritten.onnx";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before run_all opens it.
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(rewritten.data()),
                                                static_cast<std::streamsize>(rewritten.size()));
    auto expected = run_all(original, inputs);
    auto actual = run_all(copy, inputs);
    ASSERT_EQ(actual.size(), expected.size()) << original;
    // A failed run gives an empty list. Without this check two failed runs would count as equal.
    ASSERT_FALSE(expected.empty()) << original;
    // Shapes are compared before values, since equal numbers in another shape would still be a
    // wrong rewrite. A tolerance of 0 asks for equal values, which fits splits, as they only move
    // data.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].shape, expected[i].shape) << original << " output " << i;
        ASSERT_EQ(actual[i].values.size(), expected[i].values.size());
        for (std::size_t k = 0; k < expected[i].values.size(); ++k)
            ASSERT_NEAR(actual[i].values[k], expected[i].values[k], tolerance) << original << " output " << i << " at " << k;
    }
}


// Sorted because a directory is read in no fixed order. A folder that is missing or cannot be read
// gives an empty list.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the cache file's name independently of the library, from the model's stem, its size in
// bytes and its modification time in whole milliseconds. A birefnet-lite.onnx of 1200 bytes
// changed at 5 s and 250999999 ns gives birefnet-lite-p2-1200-5250.onnx. Changing the size or the
// time of a model therefore leads to a new copy.
std::string expected_cache_name(const fs::path& model) {
    struct stat info {};
    EXPECT_EQ(::stat(model.c_str(), &info), 0);
    long long ms = static_cast<long long>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return model.stem().string() + "-p2-" + std::to_string(info.st_size) + "-" + std::to_string(ms) + ".onnx";
}

}  // namespace

// The key byte is the field number times 8 plus 2, the wire type for bytes: field 1 gives 0x0A and
// field 3 gives 0x1A. Lengths are varints with seven bits to a byte: 127 still fits in one, while
// 300 = 2 x 128 + 44 becomes 0xAC (44 with the top bit set) and 0x02.
TEST(FieldEncoding, KeysAndLengthBytes) {
    struct Case {
        std::uint32_t field;
        std::size_t length;
        Bytes head;
    };
    const Case cases[] = {
        {1, 5, {0x0A, 0x05}}, {2, 5, {0x12, 0x05}}, {4, 5, {0x22, 0x05}},
        {1, 300, {0x0A, 0xAC, 0x02}}, {1, 127, {0x0A, 0x7F}}, {1, 128, {0x0A, 0x80, 0x01}}, {3, 0, {0x1A, 0x00}},
    };
    for (const Case& c : cases) {
        std::string name(c.length, 'n');
        Bytes expected = c.head;
        expected.insert(expected.end(), name.begin(), name.end());
        EXPECT_EQ(onnx_patch::encode_field(c.field, name), expected) << c.field << " " << c.length;
    }
}

TEST(FieldEncoding, TheNameStreamOfANode) {
    const std::vector<std::string> inputs{"a", "b"};
    const std::vector<std::string> outputs{"c"};
    // The views point into the strings above, so those vectors must outlive both the views and the
    // stream.
    auto input_views = onnx_patch::name_views(inputs);
    auto output_views = onnx_patch::name_views(outputs);
    EXPECT_EQ(input_views, (std::vector<std::string_view>{"a", "b"}));

    onnx_patch::NodeNameFields stream(input_views, output_views);
    EXPECT_EQ(stream.size_hint().lower, 0u);
    EXPECT_FALSE(stream.size_hint().upper);
    struct Step {
        std::uint8_t byte;
        std::size_t lower;
        std::optional<std::size_t> upper;
    };
    // After each byte the lower bound is what remains of the current name's field: 2 after the
    // key, 1 after the length, 0 after the letter. The upper bound stays unknown through the
    // inputs and is given once the key of the last name, the only output, is out.
    const Step steps[] = {
        {0x0A, 2, std::nullopt}, {0x01, 1, std::nullopt}, {'a', 0, std::nullopt},
        {0x0A, 2, std::nullopt}, {0x01, 1, std::nullopt}, {'b', 0, std::nullopt},
        {0x12, 2, 2},            {0x01, 1, 1},            {'c', 0, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(stream.next(), std::optional<std::uint8_t>(step.byte));
        EXPECT_EQ(stream.size_hint().lower, step.lower);
        EXPECT_EQ(stream.size_hint().upper, step.upper);
    }
    EXPECT_FALSE(stream.next());

    // With no names at all the end is known from the start, so the upper bound is 0 and not
    // unknown.
    onnx_patch::NodeNameFields empty({}, {});
    EXPECT_EQ(empty.size_hint().upper, std::optional<std::size_t>(0));
    EXPECT_FALSE(empty.next());
}

TEST(FieldEncoding, ReplaceDimChangesOneEntry) {
    const std::vector<std::int64_t> dims{1, 3, 512, 512};
    EXPECT_EQ(onnx_patch::replace_dim(dims, 1, 1), (std::vector<std::int64_t>{1, 1, 512, 512}));
    // Index 4 is one past the last of the four entries, so the list comes back unchanged.
    EXPECT_EQ(onnx_patch::replace_dim(dims, 4, 9), dims);
}

TEST(ProtobufFields, ReadsEveryWireTypeAndRefusesWhatRunsPastTheEnd) {
    // Field 1 varint 300, field 2 fixed64, field 3 "hi", field 4 fixed32.
    const Bytes message{0x08, 0xAC, 0x02, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1A, 0x02, 'h', 'i', 0x25, 1, 2, 3, 4};
    // The first field takes bytes 0 to 2 and the fixed64 one bytes 3 to 11. Field 3 therefore has
    // its key at 12, its length at 13 and its text from 14, as checked below. The varint reads as
    // 44 + 2 x 128 = 300.
    auto read = onnx_patch::read_fields(message, 0, message.size());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[0].varint, 300u);
    EXPECT_EQ((*read)[1].value_end - (*read)[1].value_start, 8u);
    EXPECT_EQ((*read)[2].tag_start, 12u);
    EXPECT_EQ((*read)[2].value_start, 14u);
    EXPECT_EQ((*read)[3].wire_type, 5u);

    // The last entry's length is the largest 64-bit number. Added to the current position it would
    // wrap round, so a check on that sum alone could let it through.
    const Bytes refused[] = {
        {0x0B},              // wire type 3
        {0x08, 0x80},        // varint past the end
        {0x1A, 0x05, 'h'},   // field past the end
        {0x11, 1, 2, 3},     // fixed64 past the end
        {0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},  // huge length
    };
    for (const Bytes& bytes : refused) EXPECT_FALSE(onnx_patch::read_fields(bytes, 0, bytes.size()));
    // The end given by the caller is checked against the buffer as well.
    EXPECT_FALSE(onnx_patch::read_fields(message, 0, message.size() + 1));
}

TEST(RewriteModel, SquarePowersBecomeMultiplications) {
    REQUIRE_RUNTIME();
    struct Case {
        std::string model;
        bool rewritten;
    };
    const Case cases[] = {
        {"pow_float.onnx", true},  {"pow_float_raw.onnx", true}, {"pow_int64.onnx", true},
        {"pow_half.onnx", true},   {"pow_constant_node.onnx", true},
        {"pow_three.onnx", false}, {"pow_computed.onnx", false},
    };
    // A graph with nothing to change gives no value instead of an unchanged copy, which is what
    // the rows marked false expect.
    for (const Case& c : cases) {
        Bytes original = file_bytes(stand_in_model(c.model));
        // Empty bytes also give no rewrite, so a model that could not be read would make the false
        // rows pass.
        ASSERT_FALSE(original.empty()) << c.model;
        auto rewritten = onnx_patch::rewrite_model(original);
        ASSERT_EQ(rewritten.has_value(), c.rewritten) << c.model;
        if (!rewritten) continue;
        EXPECT_EQ(rewritten->replaced, 1u) << c.model;
        Graph graph = read_graph(rewritten->model);
        const Node* square = node_named(graph, "square");
        ASSERT_NE(square, nullptr) << c.model;
        EXPECT_EQ(square->op_type, "Mul");
        // The product reads x twice and no longer refers to the exponent. Its output keeps the
        // name y, so whatever reads y needs no change.
        EXPECT_EQ(square->inputs, (std::vector<std::string>{"x", "x"}));
        EXPECT_EQ(square->outputs, std::vector<std::string>{"y"});
        expect_same_outputs(stand_in_model(c.model), rewritten->model, {{"x", {2, 3}}}, 1e-6f);
    }
}

TEST(RewriteModel, ASevenOutputSplitBecomesATreeOfSplits) {
    REQUIRE_RUNTIME();
    auto rewritten = onnx_patch::rewrite_model(file_bytes(stand_in_model("split_7.onnx")));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->replaced, 1u);
    Graph graph = read_graph(rewritten->model);
    using Names = std::vector<std::string>;

    // No split may have more than six outputs. Seven are cut into groups of two (7 / 6 rounded
    // up), starting at outputs 0, 2, 4 and 6. The last group holds one output, so the top split
    // gives out part_6 directly and needs no child for it.
    const Node* top = node_named(graph, "wide_split");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->inputs, (Names{"x", "patch_sizes_3"}));
    EXPECT_EQ(top->outputs, (Names{"wide_split_patch_0", "wide_split_patch_2", "wide_split_patch_4", "part_6"}));
    struct Child {
        std::string name, sizes;
        Names outputs;
    };
    const Child children[] = {
        {"wide_split_patch_0", "patch_sizes_0", {"part_0", "part_1"}},
        {"wide_split_patch_2", "patch_sizes_1", {"part_2", "part_3"}},
        {"wide_split_patch_4", "patch_sizes_2", {"part_4", "part_5"}},
    };
    for (const Child& c : children) {
        const Node* child = node_named(graph, c.name);
        ASSERT_NE(child, nullptr) << c.name;
        EXPECT_EQ(child->op_type, "Split");
        // A child has the same name as the tensor it reads, which the top split produces.
        EXPECT_EQ(child->inputs, (Names{c.name, c.sizes}));
        EXPECT_EQ(child->outputs, c.outputs);
    }
    // Sizes 1, 2, 3, 1, 2, 3, 1: the children's first, then the top split's group sums.
    EXPECT_EQ(graph.initializer_order, (Names{"sizes", "patch_sizes_0", "patch_sizes_1", "patch_sizes_2", "patch_sizes_3"}));
    EXPECT_EQ(graph.int64_initializers["patch_sizes_0"], (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(graph.int64_initializers["patch_sizes_1"], (std::vector<std::int64_t>{3, 1}));
    EXPECT_EQ(graph.int64_initializers["patch_sizes_2"], (std::vector<std::int64_t>{2, 3}));
    // The sums are 1 + 2 = 3, 3 + 1 = 4, 2 + 3 = 5 and the single 1, together 13, the length of
    // the axis in the run below.
    EXPECT_EQ(graph.int64_initializers["patch_sizes_3"], (std::vector<std::int64_t>{3, 4, 5, 1}));
    expect_same_outputs(stand_in_model("split_7.onnx"), rewritten->model, {{"x", {1, 13}}}, 0.0f);
}

TEST(RewriteModel, ThirtySevenOutputsGiveGroupsOfSevenSplitAgainIntoTwos) {
    REQUIRE_RUNTIME();
    auto rewritten = onnx_patch::rewrite_model(file_bytes(stand_in_model("split_37.onnx")));
    ASSERT_TRUE(rewritten);
    Graph graph = read_graph(rewritten->model);
    // The node has no name: the tree is named after the counter.
    const Node* top = node_named(graph, "split_0");
    ASSERT_NE(top, nullptr);
    // 37 / 6 rounded up is 7, so the groups start at 0, 7, 14, 21, 28 and 35, and the last one has
    // just two outputs.
    EXPECT_EQ(top->outputs, (std::vector<std::string>{"split_0_patch_0", "split_0_patch_7", "split_0_patch_14",
                                                      "split_0_patch_21", "split_0_patch_28", "split_0_patch_35"}));
    const Node* group = node_named(graph, "split_0_patch_7");
    ASSERT_NE(group, nullptr);
    // Groups are named by their first output's place in their own list.
    EXPECT_EQ(group->outputs, (std::vector<std::string>{"split_0_patch_7_patch_0", "split_0_patch_7_patch_2",
                                                        "split_0_patch_7_patch_4", "part_13"}));
    const Node* last = node_named(graph, "split_0_patch_35");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->outputs, (std::vector<std::string>{"part_35", "part_36"}));

    // A multiset keeps repeats. 37 entries in it and 37 different names together show that each
    // part is produced exactly once. The tensors between the splits do not start with part_ and
    // are left out.
    std::multiset<std::string> produced;
    for (const Node& node : graph.nodes) {
        EXPECT_EQ(node.op_type, "Split");
        EXPECT_LE(node.outputs.size(), 6u) << node.name;
        for (const std::string& output : node.outputs)
            if (output.starts_with("part_")) produced.insert(output);
    }
    EXPECT_EQ(produced.size(), 37u);
    EXPECT_EQ(std::set<std::string>(produced.begin(), produced.end()).size(), 37u);
    expect_same_outputs(stand_in_model("split_37.onnx"), rewritten->model, {{"x", {1, 73}}}, 0.0f);
}

TEST(RewriteModel, LeavesWhatDoesNotMatchAlone) {
    // A refusal is decided from the bytes alone, so this test needs no runtime.
    for (const char* model : {"split_attribute.onnx", "deform_at_limit.onnx", "pow_three.onnx", "pow_computed.onnx"})
        EXPECT_FALSE(onnx_patch::rewrite_model(file_bytes(stand_in_model(model)))) << model;
    EXPECT_FALSE(onnx_patch::rewrite_model(bytes_of("not a model at all \x0b")));
    EXPECT_FALSE(onnx_patch::rewrite_model(Bytes{}));
    // A model field 7 that is not a message.
    EXPECT_FALSE(onnx_patch::rewrite_model(Bytes{0x38, 0x01}));
}

TEST(RewriteModel, ADeformableBlockOneElementOverTheLimitRunsInTwoChunks) {
    REQUIRE_RUNTIME();
    auto rewritten = onnx_patch::rewrite_model(file_bytes(stand_in_model("deform_over_limit.onnx")));
    ASSERT_TRUE(rewritten);
    // The convolution replaced and the 21 nodes of its block deleted.
    EXPECT_EQ(rewritten->replaced, 22u);
    Graph graph = read_graph(rewritten->model);
    for (const char* gone : {"gather_0", "move_1", "corner_2", "weigh_3", "corner_sum", "scale", "sampled", "turn",
                             "conv_in", "deform_conv"})
        EXPECT_EQ(node_named(graph, gone), nullptr) << gone;
    std::vector<std::string> convolutions;
    for (const Node& node : graph.nodes)
        if (node.op_type == "Conv") convolutions.push_back(node.name);
    EXPECT_EQ(convolutions, (std::vector<std::string>{"deform_conv_part0_conv", "deform_conv_part1_conv"}));
    const Node* first_conv = node_named(graph, "deform_conv_part0_conv");
    const Node* second_conv = node_named(graph, "deform_conv_part1_conv");
    ASSERT_TRUE(first_conv && second_conv);
    // The two results are added at the end, so a bias given to both convolutions would count
    // twice.
    EXPECT_EQ(first_conv->inputs.size(), 3u);  // the bias only once
    EXPECT_EQ(second_conv->inputs.size(), 2u);
    const Node* total = node_named(graph, "deform_conv_part1_total");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->op_type, "Add");
    EXPECT_EQ(total->inputs, (std::vector<std::string>{"deform_conv_part0_conv", "deform_conv_part1_conv"}));
    // The final sum takes over the name of the old convolution's output, so the graph's output y
    // still has a producer.
    EXPECT_EQ(total->outputs, std::vector<std::string>{"y"});
    // 197 channels in chunks of 99: [0, 99) and [99, 197).
    const Node* slice = node_named(graph, "deform_conv_part1_slice0");
    ASSERT_NE(slice, nullptr);
    // Inputs 1, 2 and 3 of a Slice are its starts, ends and axes. The second chunk takes channels
    // 99 up to but not including 197, which is 98 of them, along the last axis.
    EXPECT_EQ(graph.int64_initializers[slice->inputs[1]], std::vector<std::int64_t>{99});
    EXPECT_EQ(graph.int64_initializers[slice->inputs[2]], std::vector<std::int64_t>{197});
    EXPECT_EQ(graph.int64_initializers[slice->inputs[3]], std::vector<std::int64_t>{-1});
    const Node* shape = node_named(graph, "deform_conv_part0_shape3");
    ASSERT_NE(shape, nullptr);
    // The first chunk holds 99 x 35533 = 3517767 elements, about half of the whole 197 x 35533 =
    // 7000001.
    EXPECT_EQ(graph.int64_initializers[shape->inputs[1]], (std::vector<std::int64_t>{1, 1, 99, 35533}));

    // The tolerance is wider than elsewhere because the channels are now summed in two parts, and
    // floating point rounding depends on the order of the additions.
    expect_same_outputs(stand_in_model("deform_over_limit.onnx"), rewritten->model, {{"x", {2, 35533, 197}}}, 2e-4f);
}

// The block's nodes would go: a tensor of theirs that a second node reads, or that the graph
// gives out, would be left without its producer.
TEST(RewriteModel, ADeformableBlockWithATensorReadOutsideItStaysWhole) {
    for (const char* model : {"deform_input_read_twice.onnx", "deform_corner_read_twice.onnx", "deform_turned_is_output.onnx"})
        EXPECT_FALSE(onnx_patch::rewrite_model(file_bytes(stand_in_model(model)))) << model;
}

TEST(RewriteModel, SymbolicOutputShapesAreDroppedNumericOnesKept) {
    REQUIRE_RUNTIME();
    auto rewritten = onnx_patch::rewrite_model(file_bytes(stand_in_model("symbolic_output.onnx")));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->replaced, 1u);
    Graph graph = read_graph(rewritten->model);
    // Both outputs are still listed, so only the shape of y was removed and not the output itself.
    EXPECT_EQ(graph.output_has_shape, (std::map<std::string, bool>{{"y", false}, {"z", true}}));
    expect_same_outputs(stand_in_model("symbolic_output.onnx"), rewritten->model, {{"x", {4, 3}}, {"w", {2, 3}}}, 0.0f);
}

TEST(PatchedModelPath, WritesTheRewrittenCopyOnceAndReadsItAfterwards) {
    REQUIRE_RUNTIME();
    TempDir home;
    // The cache folder is found through HOME, so this keeps the test away from the real one.
    EnvironmentVariable set_home("HOME", home.path().string());
    fs::path cache = home / "Library/Caches/Vantorel Studio Native/models";
    // Created here only to put files into it before the first call.
    fs::create_directories(cache);
    // An older copy of this model goes; other files stay.
    for (const char* name : {"birefnet-lite-p2-10-20.onnx", "birefnet-lite-pretty.onnx", "birefnet-lite-p2-10-20.onnx.keep",
                             "other-p2-10-20.onnx"})
        std::ofstream(cache / name) << "x";
    TempDir models;
    fs::path model = vantorel::testing::copy_stand_in("pow_float.onnx", models.path(), "birefnet-lite.onnx");

    LogRecords records("vantorel_ai::onnx_patch");
    fs::path patched = onnx_patch::patched_model_path(model);
    // The expected name is worked out after the model was copied, since it contains that copy's
    // size and time.
    EXPECT_EQ(patched, cache / expected_cache_name(model));
    std::vector<std::string> kept{expected_cache_name(model), "birefnet-lite-p2-10-20.onnx.keep",
                                  "birefnet-lite-pretty.onnx", "other-p2-10-20.onnx"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder_entries(cache), kept);
    EXPECT_EQ(records.lines(), std::vector<std::string>{"info|rewrote 1 graph entries of " + model.string()});
    EXPECT_TRUE(sessions::build_session(patched, 2, false));

    // A second call takes the cached copy as it is.
    std::ofstream(patched) << "cached";
    // The cached copy is found by its name alone and its content is not examined: the overwritten
    // file comes back untouched, and no second line is logged.
    EXPECT_EQ(onnx_patch::patched_model_path(model), patched);
    EXPECT_EQ(vantorel::files::read_file(patched), std::optional<std::string>("cached"));
    EXPECT_EQ(records.lines().size(), 1u);
}

TEST(PatchedModelPath, NothingToRewriteOrUnreadableBytesGiveTheModelsOwnPath) {
    TempDir home;
    EnvironmentVariable set_home("HOME", home.path().string());
    TempDir models;
    fs::path plain = vantorel::testing::copy_stand_in("pow_three.onnx", models.path(), "birefnet-lite.onnx");
    fs::path junk = models / "junk.onnx";
    std::ofstream(junk) << "\x0b\x0b\x0b";
    // A model without a match, bytes that do not parse, a missing file and a folder all give back
    // the path that was passed in, so the caller can always go on with the result.
    for (const fs::path& model : {plain, junk, models / "absent.onnx", models.path()})
        EXPECT_EQ(onnx_patch::patched_model_path(model), model);
    // HOME is still empty: the cache folder is not created until there is a copy to write.
    EXPECT_EQ(folder_entries(home.path()), std::vector<std::string>{});
}

TEST(PatchedModelPath, EightThreadsRewritingOneModelLeaveOneCopyThatLoads) {
    REQUIRE_RUNTIME();
    TempDir home;
    EnvironmentVariable set_home("HOME", home.path().string());
    TempDir models;
    fs::path model = vantorel::testing::copy_stand_in("split_37.onnx", models.path(), "birefnet-lite.onnx");
    std::vector<std::future<fs::path>> calls;
    // launch::async gives each call its own thread instead of running it at get(). The lambdas
    // hold a reference to model, which is declared before calls and so outlives the futures.
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return onnx_patch::patched_model_path(model); }));
    fs::path cache = home / "Library/Caches/Vantorel Studio Native/models";
    for (auto& call : calls) EXPECT_EQ(call.get(), cache / expected_cache_name(model));
    // A single entry also means that no unfinished or temporary file stayed behind.
    EXPECT_EQ(folder_entries(cache), std::vector<std::string>{expected_cache_name(model)});
    auto rewritten = onnx_patch::rewrite_model(file_bytes(model));
    ASSERT_TRUE(rewritten);
    // Comparing with a fresh rewrite shows that the file is whole and not a mix of several
    // writers' bytes; it relies on rewrite_model giving the same bytes each time.
    EXPECT_EQ(file_bytes(cache / expected_cache_name(model)), rewritten->model);
    EXPECT_TRUE(sessions::build_session(cache / expected_cache_name(model), 2, false));
}

TEST(PatchedModelPath, WithoutHomeOnlyAPrivateFolderOfThisUserIsUsed) {
    TempDir temp;
    EnvironmentVariable no_home("HOME", std::nullopt);
    EnvironmentVariable set_temp("TMPDIR", temp.path().string());
    TempDir models;
    fs::path model = vantorel::testing::copy_stand_in("pow_int64.onnx", models.path(), "birefnet-lite.onnx");
    // Without HOME the folder lies under TMPDIR and carries the effective user id, so different
    // users do not share one.
    fs::path folder = temp / ("vantorel-models-" + std::to_string(::geteuid()));

    // A link in its place is not followed: nothing is cached.
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.path(), folder);
    // With the folder refused, the call falls back to the model's own path instead of failing.
    EXPECT_EQ(onnx_patch::patched_model_path(model), model);
    EXPECT_EQ(folder_entries(elsewhere.path()), std::vector<std::string>{});
    // Removes the link and not the folder it points to, which frees the name for a real folder.
    fs::remove(folder);

    fs::path patched = onnx_patch::patched_model_path(model);
    EXPECT_EQ(patched, folder / expected_cache_name(model));
    struct stat info {};
    // lstat describes the entry itself. With stat, a link to a folder would pass the check below.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Read, write and search for the owner only, with no rights for the group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(patched));
}
