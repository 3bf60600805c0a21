/*
 * Starts the built program as a child process with "cli mcp", writes JSON-RPC requests to it one
 * per line, and compares what comes back on standard output, mostly character by character. A test
 * either sends its whole input at once and reads the output after the process ends, or keeps a
 * server open and trades one request for one reply. The catalog file is the state shared between
 * test and server: a test fills it or flips the agent permission from outside, then opens it again
 * to see what the server stored. A second fixture builds on the first and adds real pictures for
 * imports and exports. The export option parser is tested by a direct call, without a server.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "vantorel/app/mcp.hpp"
#include "vantorel/app/mcp_tools.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/clips.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
using app_test::exec_sql;
using app_test::lines_of;
using vantorel::testing::LineProcess;
using vantorel::testing::run_process;

// Held as std::string so that it can be joined to "error: " for the start-up refusal. The same
// text is expected as the result of a refused tool call.
const std::string kRefusal(app::mcp::kRefusal);

// Pastes id and arguments in as raw JSON, so "1" becomes a number and a string id would have to
// bring its own quotes. The tool name is quoted but not escaped. No line feed is added: callers
// that send several lines at once put it in themselves. Arguments need not be an object, which
// lets cases pass "[]" or "7".
std::string call_line(const std::string& id, std::string_view tool, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + std::string(tool) +
           R"(","arguments":)" + std::string(arguments) + "}}";
}

// The text of a tool result and whether it is an error; the reply's frame is checked on the way.
struct ToolReply {
    // Holds a marker such as "<no reply>" when the frame is broken, so that a later comparison
    // with the expected text fails too.
    std::string text;
    bool is_error = false;
};
// Uses EXPECT and early returns because ASSERT macros work only in functions that return void.
// Where the frame can't be followed further, it returns a marker text with is_error set, so a
// caller expecting success also fails. The id is compared as JSON text, which lets the caller pass
// the same string it gave to call_line.
ToolReply tool_reply(const std::string& reply, const std::string& id) {
    auto value = json::parse(reply);
    EXPECT_TRUE(value) << reply;
    if (!value || !value->as_object()) return {"<no reply>", true};
    const json::Object& o = *value->as_object();
    // The three members are id, jsonrpc and result. A protocol error has three as well, with error
    // in place of result, so the lookup of result below is what tells the two apart.
    EXPECT_EQ(o.size(), 3u) << reply;
    EXPECT_EQ(json::to_string(*o.find("id")), id) << reply;
    EXPECT_EQ(*o.find("jsonrpc"), json::Value("2.0")) << reply;
    const json::Value* result = o.find("result");
    if (result == nullptr || !result->as_object()) {
        ADD_FAILURE() << "no result: " << reply;
        return {"<no result>", true};
    }
    const json::Object& r = *result->as_object();
    const json::Array* content = r.find("content") ? r.find("content")->as_array() : nullptr;
    // A tool result carries exactly one content element here. More than one is recorded as a
    // failure, but the first is still read so that the caller's comparison has something to show.
    EXPECT_TRUE(content && content->size() == 1) << reply;
    if (!content || content->empty()) return {"<no content>", true};
    const json::Object& element = *content->front().as_object();
    EXPECT_EQ(element.size(), 2u);
    EXPECT_EQ(*element.find("type"), json::Value("text"));
    ToolReply out{*element.find("text")->as_string(), false};
    if (const json::Value* flag = r.find("isError")) {
        EXPECT_EQ(*flag, json::Value(true)) << reply;  // present only as true
        out.is_error = true;
    }
    // Content is the one member on success, and content plus isError make two on failure. Any
    // further member in the result fails here.
    EXPECT_EQ(r.size(), out.is_error ? 2u : 1u) << reply;
    return out;
}

// A catalog that allows agents, with three photo rows (one in the trash) and keywords.
class McpServer : public ::testing::Test {
protected:
    // Opening the catalog comes first because it creates the tables that the INSERT statements
    // fill. The permission is written last; without it the server would refuse to start.
    void SetUp() override {
        catalog_ = dir_ / "cat" / "catalog.sqlite";
        ASSERT_TRUE(catalog::Catalog::open(catalog_));
        // The rows take ids 1, 2 and 3 in order of insertion, so pictures imported later start at
        // 4. Photo 1 has its capture fields filled, photo 2 is a video with NULL in them, and
        // photo 3 goes to the trash, so a plain listing has a total of 2. Keyword 1 is "b" and
        // keyword 2 is "a", so sorting them by name would show in the photo record.
        exec_sql(catalog_,
                 "INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, orientation, bytes, "
                 "mtime, taken, day, added, camera, lens, iso, aperture, shutter, focal, rating, flag, label, "
                 "favorite, title, caption, creator, copyright) VALUES "
                 "('/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 4000, 3000, 6, 123456, 1700000000000, "
                 "1600000000000, '2020-09-13', 1700000001000, 'Cam X', 'Lens Y', 200, 2.8, 0.004, 35, 3, 'pick', "
                 "'red', 1, 'T', 'C \"q\"', 'Me', '\u00a9 Me'),"
                 "('/p/b.mov', 'b.mov', 'b.mov', 'mov', '/p', 'video', 1920, 1080, 1, 0, 0, NULL, NULL, 5, '', '', "
                 "NULL, NULL, NULL, NULL, 5, 'reject', '', 0, '', '', '', ''),"
                 "('/p/c.jpg', 'c.jpg', 'c.jpg', 'jpg', '/p', 'image', 10, 10, 1, 0, 0, 5, NULL, 5, '', '', "
                 "NULL, NULL, NULL, NULL, 0, 'none', '', 0, '', '', '', '');"
                 "UPDATE photo SET trashed = 1 WHERE id = 3;"
                 "INSERT INTO keyword(id, name) VALUES (1, 'b'), (2, 'a');"
                 "INSERT INTO photo_keyword(photo, keyword) VALUES (1, 1), (1, 2);");
        allow_agents(true);
    }

    // Replaces the row if it is there and inserts it if not, so it works in any state of the meta
    // table. It writes to the database directly, which allows the permission to change while a
    // server is running on the same file.
    void allow_agents(bool on) {
        exec_sql(catalog_, std::string("INSERT OR REPLACE INTO meta(key, value) VALUES ('mcp', '") +
                               (on ? "1" : "0") + "')");
    }

    // The catalog option stands before the subcommand. Tests that need another catalog path spell
    // out the same list themselves.
    std::vector<std::string> server_args() const {
        return {VANTOREL_NATIVE, "--catalog", catalog_.string(), "cli", "mcp"};
    }

    // All lines at once, input closed after them.
    vantorel::testing::ProcessResult serve(const std::string& input) { return run_process(server_args(), {}, input); }

    // Opens the catalog anew for each call, so it reads what the server process has written to
    // disk and not something cached in the test. If loading fails, the failure is recorded and a
    // default recipe is returned.
    Recipe stored_recipe(std::int64_t id) {
        auto cat = catalog::Catalog::open(catalog_);
        EXPECT_TRUE(cat);
        auto r = cat->load_recipe(id);
        EXPECT_TRUE(r);
        return r ? *r : Recipe();
    }

    // The front element is the label of the latest saved step. An empty list means that nothing
    // has been saved for the photo, which tests use to show that failed calls leave no step
    // behind.
    std::vector<std::string> history_labels(std::int64_t id) {
        auto cat = catalog::Catalog::open(catalog_);
        auto h = cat->history(id);
        std::vector<std::string> labels;
        for (const auto& e : *h) labels.push_back(e.label);
        return labels;  // newest first
    }

    // GoogleTest builds a new fixture object for each test, so the folder and the catalog in it
    // are not shared between tests.
    vantorel::testing::TempDir dir_;
    std::filesystem::path catalog_;
};

// Must stay above the tool list, which splices it in wherever a tool takes an id: both are
// initialised at run time, in order of definition. Object keys appear sorted by name in that text,
// as in every expected reply here. One piece uses the raw string delimiter ~ because its text
// contains a closing parenthesis followed by a quote, which would end a plain raw string.
const std::string kIdSchema = R"({"description":"Photo id from list_photos","type":"integer"})";

// The catalogue as an agent reads it, written out from the tool tables.
const std::string kToolList =
    R"({"tools":[)"
    R"({"annotations":{"readOnlyHint":true},"description":"List photos of the catalog.","inputSchema":{"properties":)"
    R"({"edited":{"type":"boolean"},"limit":{"default":50,"maximum":1000,"minimum":1,"type":"integer"},)"
    R"("offset":{"minimum":0,"type":"integer"},"rating":{"maximum":5,"minimum":1,"type":"integer"},)"
    R"("text":{"description":"Words in name, keywords or camera","type":"string"}},"required":[],"type":"object"},)"
    R"("name":"list_photos"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"All details of one photo.","inputSchema":{"properties":)"
    R"({"id":)" + kIdSchema + R"(},"required":["id"],"type":"object"},"name":"get_photo"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"The edits of a photo as JSON.","inputSchema":)"
    R"({"properties":{"id":)" + kIdSchema + R"(},"required":["id"],"type":"object"},"name":"get_recipe"},)"
    R"({"annotations":{"destructiveHint":false},"description":"Replace the edits of a photo. The original file is )"
    R"(never changed and every step stays in the history. Each edit is {\"tool\",\"params\"}.","inputSchema":)"
    R"({"properties":{"id":)" + kIdSchema + R"(,"recipe":{"description":"Same shape as get_recipe returns; only )"
    R"(\"edits\" is required","type":"object"}},"required":["id","recipe"],"type":"object"},"name":"set_recipe"},)"
    R"({"annotations":{"destructiveHint":false},"description":"Set one tool's values (updating that tool if it is )"
    R"(already there) or run a plain-language command such as \"brighter, warmer\".","inputSchema":{"properties":)"
    R"({"command":{"type":"string"},"id":)" + kIdSchema + R"(,"params":{"type":"object"},"tool":{"type":"string"}},)"
    R"("required":["id"],"type":"object"},"name":"photo_edit"},)"
    R"({"annotations":{"readOnlyHint":true},"description":"The presets apply_preset accepts: id, name, group and )"
    R"(which tools each one sets.","inputSchema":{"properties":{},"required":[],"type":"object"},)"
    R"("name":"list_presets"},)"
    R"({"annotations":{"destructiveHint":false},"description":"Add photo files or folders to the catalog where they )"
    R"(are. Files already in the catalog are skipped.","inputSchema":{"properties":{"paths":{"description":)"
    R"("Absolute paths of files or folders","items":{"type":"string"},"minItems":1,"type":"array"}},)"
    R"("required":["paths"],"type":"object"},"name":"import_photos"},)"
    R"({"annotations":{"destructiveHint":false},"description":"Apply a preset by name or id.","inputSchema":)"
    R"({"properties":{"id":)" + kIdSchema + R"(,"preset":{"type":"string"},"strength":{"default":100,"maximum":150,)"
    R"("minimum":0,"type":"number"}},"required":["id","preset"],"type":"object"},"name":"apply_preset"},)"
    R"({"annotations":{"destructiveHint":false},"description":"Render a photo with its edits to a new file. )"
    R"(Existing files are never replaced.","inputSchema":{"properties":{"bits":{"description":"Bits per channel: )"
    R"~(PNG / PSD / JXL 8 or 16, AVIF 8 or 16 (10-bit), TIFF 16 or 32 (float)","enum":[8,16,32],"type":"integer"},)~"
    R"("folder":{"description":"Absolute path of the target folder","type":"string"},"format":{"default":"jpeg",)"
    R"("enum":["jpeg","png","tiff","webp","avif","jxl","psd","dng"],"type":"string"},"id":)" + kIdSchema +
    R"(,"long_edge":{"description":"Long edge in px; full size when missing","minimum":16,"type":"integer"},)"
    R"("name":{"description":"File name without extension","type":"string"},"quality":{"maximum":100,"minimum":1,)"
    R"("type":"number"},"space":{"enum":["srgb","p3","adobergb","prophoto","rec2020"],"type":"string"}},)"
    R"("required":["id","folder"],"type":"object"},"name":"export_photo"}]})";

// Sends every request in one batch and compares whole lines, so a change in key order, wording or
// schema shows up. Two listed protocol versions are echoed back, while an unknown, non-string or
// missing version is answered with 2025-06-18. The request with id "five" has no jsonrpc member
// and is answered all the same, and the cursor given to tools/list makes no difference.
TEST_F(McpServer, InitializePingAndToolListRepliesAreExact) {
    const std::string init =
        R"({"capabilities":{"tools":{}},"instructions":"Photo library and RAW editor. Edits are recipes; original )"
        R"(files are never changed.","protocolVersion":"VERSION","serverInfo":{"name":"vantorel-studio",)"
        R"("version":"1.0.0"}})";
    // Works on a copy of the template and swaps the seven characters of the placeholder. The
    // search is case-sensitive, so it passes over "protocolVersion" and finds the upper-case word.
    auto with_version = [&](std::string_view v) {
        std::string s = init;
        s.replace(s.find("VERSION"), 7, v);
        return s;
    };
    struct Case {
        std::string request;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
         R"({"id":1,"jsonrpc":"2.0","result":)" + with_version("2025-03-26") + "}"},
        {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         R"({"id":2,"jsonrpc":"2.0","result":)" + with_version("2024-11-05") + "}"},
        {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         R"({"id":3,"jsonrpc":"2.0","result":)" + with_version("2025-06-18") + "}"},
        {R"({"jsonrpc":"2.0","id":4,"method":"initialize","params":{"protocolVersion":20250618}})",
         R"({"id":4,"jsonrpc":"2.0","result":)" + with_version("2025-06-18") + "}"},
        {R"({"id":"five","method":"initialize"})",
         R"({"id":"five","jsonrpc":"2.0","result":)" + with_version("2025-06-18") + "}"},
        {R"({"jsonrpc":"2.0","id":6,"method":"ping"})", R"({"id":6,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"x"}})",
         R"({"id":7,"jsonrpc":"2.0","result":)" + kToolList + "}"},
        {R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", R"({"id":8,"jsonrpc":"2.0","result":)" + kToolList + "}"},
    };
    std::string input;
    for (const Case& c : cases) input += c.request + "\n";
    auto r = serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    // The output ends with a line feed, so splitting it leaves one empty piece at the end: 8
    // requests give 9 pieces. An ASSERT is needed because the loop below indexes by case.
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].reply) << cases[i].request;
    EXPECT_EQ(lines.back(), "");
}

TEST_F(McpServer, MalformedLinesGetTheirErrorOrNoReplyAndServingGoesOn) {
    // The id is null because no id can be taken from a line that does not parse.
    const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    // The enclosing object is one level and the 126 arrays add the rest, so this nests 127 deep
    // and is still accepted. With 127 arrays the depth is 128 and the line gets the parse error.
    // The two strings pin the limit from both sides.
    const std::string deep_ok = R"({"id":1,"method":"ping","params":)" + std::string(126, '[') +
                                std::string(126, ']') + "}";
    const std::string too_deep = R"({"id":1,"method":"ping","params":)" + std::string(127, '[') +
                                 std::string(127, ']') + "}";
    struct Case {
        std::string line;
        std::string reply;  // empty: none
    };
    // Blank lines, JSON that is not an object, and objects without an id get no reply. An id of
    // null counts as an id and is answered. Once an id is there, a missing or non-string method
    // gives -32600, an unknown method -32601 and an unknown tool -32602; a missing or non-string
    // tool name is reported as an empty one. Method and tool names are case-sensitive. White space
    // around a request is dropped, including Unicode spaces and the carriage return of a CRLF
    // line.
    const Case cases[] = {
        {"", ""},
        {" \t ", ""},
        {"not json", parse_error},
        {R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})", parse_error},
        {R"({"id":1,"method":"ping"}x)", parse_error},
        {R"({"id":1,"method":"ping")", parse_error},
        {too_deep, parse_error},
        {deep_ok, R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {R"([{"id":1,"method":"ping"}])", ""},
        {"5", ""},
        {"{}", ""},
        {R"({"method":"tools/call","params":{"name":"import_photos","arguments":{"paths":[")" + dir_.path().string() +
             R"("]}}})",
         ""},
        {R"({"id":7})", R"({"error":{"code":-32600,"message":"Invalid request"},"id":7,"jsonrpc":"2.0"})"},
        {R"({"id":"a","method":5})", R"({"error":{"code":-32600,"message":"Invalid request"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"method":"ping","id":{"z":[1,2.5],"a":"é"}})", R"({"id":{"a":"é","z":[1,2.5]},"jsonrpc":"2.0","result":{}})"},
        {R"({"id":1.5,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Unknown method Ping"},"id":1.5,"jsonrpc":"2.0"})"},
        {R"({"id":2,"method":"resources/list"})",
         R"({"error":{"code":-32601,"message":"Unknown method resources/list"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"id":3,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Unknown tool "},"id":3,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"tools/call","params":{"name":5}})",
         R"({"error":{"code":-32602,"message":"Unknown tool "},"id":4,"jsonrpc":"2.0"})"},
        {R"({"id":5,"method":"tools/call","params":{"name":"List_photos","arguments":{}}})",
         R"({"error":{"code":-32602,"message":"Unknown tool List_photos"},"id":5,"jsonrpc":"2.0"})"},
        {"\u00a0\u3000" R"({"id":6,"method":"ping"})" "\u2028", R"({"id":6,"jsonrpc":"2.0","result":{}})"},
        {R"({"id":7,"method":"ping"})" "\r", R"({"id":7,"jsonrpc":"2.0","result":{}})"},
    };
    // Each case is followed by a marked ping, so that a missing reply shows.
    std::string input;
    // The marker ids are strings such as "m0", which no case uses itself, so a marker can't be
    // mistaken for the reply of a case.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        input += cases[i].line + "\n" + R"({"id":"m)" + std::to_string(i) + R"(","method":"ping"})" + "\n";
    auto r = serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.out);
    // Index of the next unread output line. A case with a reply moves it by two, its own line and
    // the marker, and a silent case by one. If a silent case did answer, its reply would stand
    // where the marker is expected and the failure would name that case.
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string marker = R"({"id":"m)" + std::to_string(i) + R"(","jsonrpc":"2.0","result":{}})";
        if (!cases[i].reply.empty()) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at++], cases[i].reply) << "case " << i << ": " << cases[i].line;
        }
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at++], marker) << "case " << i << ": " << cases[i].line;
    }
    // Just the empty piece after the last line feed may be left. Extra output after the final
    // marker would make the difference larger.
    EXPECT_EQ(at + 1, lines.size());
    // The original "import_photos" notification ran nothing: no root was recorded.
    auto cat = catalog::Catalog::open(catalog_);
    // The notification named a folder that exists, so running it would have recorded that folder
    // as a root.
    EXPECT_TRUE(cat->query_texts("SELECT path FROM root").empty());
}

// A line longer than the cap gets the parse error without being held whole; the next line is served.
TEST_F(McpServer, OverlongLineGetsTheParseErrorAndServingGoesOn) {
    const std::string parse_error = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    // As many spaces as a line may have bytes, which is enough to pad any shorter request up to
    // the cap.
    const std::string pad(app::mcp::kMaxLineBytes, ' ');
    // The ping request is 24 bytes long, so dropping 24 spaces from the padding brings the line to
    // the cap exactly. The ASSERT below catches a request text that has changed length.
    const std::string at_cap = R"({"id":1,"method":"ping"})" + pad.substr(24);
    ASSERT_EQ(at_cap.size(), app::mcp::kMaxLineBytes);
    // The four lines are one at the cap, the same with one space more, a short ping, and one over
    // the cap that has no line feed. The second would be valid JSON, so its error comes from the
    // length alone; the line feed itself does not count towards the cap. The ping after it shows
    // that the rest of the long line was skipped, and the last shows that an overlong line is also
    // reported at end of input.
    auto r = serve(at_cap + "\n" + at_cap + " \n" + R"({"id":2,"method":"ping"})" + "\n" + at_cap + "x");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n" + parse_error + "\n" +
                         R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n" + parse_error + "\n");
}

// Covers the ways input can end: a last line without a line feed is still answered, and no input
// gives no output. In each case the exit status is 0.
TEST_F(McpServer, EndOfInputAndBytesThatAreNotUtf8EndTheServer) {
    auto last = serve(R"({"id":1,"method":"ping"})");  // no final line feed
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    // The byte 0xff can't occur in UTF-8. The line before it has its reply, but the server then
    // stops with status 0, so the valid ping that follows stays unanswered. That differs from text
    // that is merely bad JSON, which gets a parse error and lets serving go on.
    auto bad = serve("{\"id\":1,\"method\":\"ping\"}\n\"\xff\"\n{\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    auto empty = serve("");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");

    // Logs go to standard error; standard output carries replies only.
    auto logged = run_process(server_args(), {"VANTOREL_LOG=debug"},
                              call_line("1", "list_presets", "{}") + "\n" + call_line("2", "get_recipe", R"({"id":1})"));
    EXPECT_EQ(logged.status, 0);
    // Shows that the log setting took effect. Without this check the clean standard output below
    // would prove nothing.
    EXPECT_NE(logged.err.find("agent tool server serving"), std::string::npos) << logged.err;
    auto lines = lines_of(logged.out);
    // Two replies and the empty piece after the last line feed. A log line written to standard
    // output would raise the count.
    ASSERT_EQ(lines.size(), 3u) << logged.out;
    EXPECT_FALSE(tool_reply(lines[0], "1").is_error);
    EXPECT_FALSE(tool_reply(lines[1], "2").is_error);
}

// The input holds a ping that a running server would answer, so empty standard output shows that
// the refusal comes before any request is served. It goes to standard error with status 1, unlike
// a refusal during serving, which is a tool result.
TEST_F(McpServer, RefusesCatalogsThatDoNotAllowAgentsWithoutReadingInput) {
    allow_agents(false);
    const std::string input = R"({"id":1,"method":"ping"})" "\n";
    auto off = serve(input);
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.out, "");
    EXPECT_EQ(off.err, "error: " + kRefusal + "\n");

    // A missing row means the same as a stored "0": agents are off unless the catalog says
    // otherwise.
    exec_sql(catalog_, "DELETE FROM meta WHERE key = 'mcp'");
    EXPECT_EQ(serve(input).err, "error: " + kRefusal + "\n");

    // A missing catalog is refused and not created.
    const auto missing = dir_ / "none" / "catalog.sqlite";
    auto r = run_process({VANTOREL_NATIVE, "--catalog", missing.string(), "cli", "mcp"}, {}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + kRefusal + "\n");
    // Tests the parent folder instead of the file, which covers both: neither the catalog nor the
    // folder meant to hold it has been made.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none"));

    // A catalog that cannot be opened: its own error.
    std::filesystem::create_directories(dir_ / "folder.sqlite");
    // A folder stands where the database file should be, so SQLite can't open it. The path does
    // exist, and the reply is therefore the database error and not the refusal.
    auto folder = run_process({VANTOREL_NATIVE, "--catalog", (dir_ / "folder.sqlite").string(), "cli", "mcp"}, {},
                              input);
    EXPECT_EQ(folder.status, 1);
    // Checks the prefix and leaves the rest of the message open, since that wording comes from
    // SQLite.
    EXPECT_TRUE(folder.err.starts_with("error: sqlite error: ")) << folder.err;
    EXPECT_EQ(folder.out, "");
}

// One server lives through the whole test while the permission is switched off and on again from
// outside. A server that read the setting once at start would pass the first call and fail the
// rest.
TEST_F(McpServer, PermissionIsCheckedAgainOnEveryCall) {
    LineProcess server(server_args());
    auto ok = tool_reply(server.request(call_line("1", "list_photos", "{}")), "1");
    EXPECT_FALSE(ok.is_error) << ok.text;

    allow_agents(false);
    // Goes through the tools that work on the catalog; list_presets is the one left out. The
    // refusal arrives as a tool result with isError set, not as a protocol error, so tool_reply
    // can read it.
    for (auto [tool, args] : {std::pair{"list_photos", "{}"}, std::pair{"get_photo", R"({"id":1})"},
                              std::pair{"get_recipe", R"({"id":1})"},
                              std::pair{"set_recipe", R"({"id":1,"recipe":{"edits":[]}})"},
                              std::pair{"photo_edit", R"({"id":1,"tool":"light"})"},
                              std::pair{"apply_preset", R"({"id":1,"preset":"clean-natural"})"},
                              std::pair{"import_photos", R"({"paths":[]})"},
                              std::pair{"export_photo", R"({"id":1,"folder":"/"})"}}) {
        auto refused = tool_reply(server.request(call_line("2", tool, args)), "2");
        EXPECT_TRUE(refused.is_error) << tool;
        EXPECT_EQ(refused.text, kRefusal) << tool;
    }
    // A ping is answered while agents are not allowed: the permission guards tool calls, not the
    // connection.
    EXPECT_EQ(server.request(R"({"id":3,"method":"ping"})"), R"({"id":3,"jsonrpc":"2.0","result":{}})");
    // Switching the permission on again takes effect on the next call, without a restart.
    allow_agents(true);
    EXPECT_FALSE(tool_reply(server.request(call_line("4", "get_recipe", R"({"id":1})")), "4").is_error);

    // A catalog removed while serving is refused and not made anew.
    std::filesystem::remove(catalog_);
    // The two side files belong to SQLite's write-ahead log and have to go with the database.
    // Removing a file that is not there returns false and does not throw, so it does not matter
    // whether they exist at this moment.
    std::filesystem::remove(catalog_.string() + "-wal");
    std::filesystem::remove(catalog_.string() + "-shm");
    auto gone = tool_reply(server.request(call_line("5", "list_photos", "{}")), "5");
    EXPECT_EQ(gone.text, kRefusal);
    // A plain open would create an empty database at this path. The check shows that the server
    // looks for the file before it opens it.
    EXPECT_FALSE(std::filesystem::exists(catalog_));
    auto end = server.finish();
    EXPECT_EQ(end.status, 0) << end.err;
}

// One tool call with its expected outcome. The arguments are raw JSON handed to call_line, and
// text is the entire content text of the reply, not a part of it.
struct ToolCase {
    std::string tool;
    std::string arguments;
    std::string text;
    bool is_error;
};

// Runs the cases in order in one server, comparing each reply's text exactly.
void run_cases(LineProcess& server, const std::vector<ToolCase>& cases) {
    // Ids run from 101, above the small ones used in calls written out by hand. They start again
    // with every run of this function, which does no harm because each request waits for its reply
    // before the next is sent.
    int n = 100;
    for (const ToolCase& c : cases) {
        const std::string id = std::to_string(++n);
        ToolReply reply = tool_reply(server.request(call_line(id, c.tool, c.arguments)), id);
        EXPECT_EQ(reply.text, c.text) << c.tool << " " << c.arguments;
        EXPECT_EQ(reply.is_error, c.is_error) << c.tool << " " << c.arguments;
    }
}

// Shared by the tests that send a bad id, among them the one that goes through the external
// client.
const std::string kBadId = "\"id\" must be a photo id. Use list_photos.";

// Covers the tools that list, read and import, with their older names library_list and
// library_import. The tables mix good and bad arguments to show which are corrected, which are
// refused and which are ignored.
TEST_F(McpServer, LibraryToolsAndPhotoRecords) {
    const std::string a =
        R"({"camera":"Cam X","height":3000,"id":1,"name":"a.jpg","path":"/p/a.jpg","rating":3,"width":4000})";
    const std::string b =
        R"({"camera":"","height":1080,"id":2,"name":"b.mov","path":"/p/b.mov","rating":5,"width":1920})";
    // Photo 1 as SetUp stored it. Focal length and ISO were inserted as whole numbers and come
    // back as 35.0 and 200.0, while sizes and times stay whole. The keywords are in the order "b",
    // "a", not sorted by name. The pick flag, the label and the favourite mark come from the same
    // row.
    const std::string record =
        R"({"added_at":1700000001000,"aperture":2.8,"bytes":123456,"camera":"Cam X","caption":"C \"q\"",)"
        R"("copy_name":"","copy_of":null,"copyright":"© Me","creator":"Me","day":"2020-09-13","edited":false,)"
        R"("ext":"jpg","favorite":true,"flag":"pick","focal":35.0,"folder":"/p","height":3000,"id":1,"iso":200.0,)"
        R"("keywords":["b","a"],"kind":"image","label":"red","lens":"Lens Y","missing":false,)"
        R"("mtime":1700000000000,"name":"a.jpg","orientation":6,"path":"/p/a.jpg","rating":3,"recipe_rev":1,)"
        R"("rev":1,"shutter":0.004,"stack":null,"taken_at":1600000000000,"title":"T","trashed":false,"width":4000})";
    // What get_recipe gives for a photo without a stored recipe. It gives the same for id 42,
    // which does not exist, whereas get_photo reports an error for that id.
    const std::string default_recipe =
        R"({"edits":[],"geometry":{"angle":0.0,"aspect":"original","crop":[0.0,0.0,1.0,1.0],"flipX":false,)"
        R"("flipY":false,"horizontal":0.0,"quarter":0,"scaleX":0.0,"vertical":0.0},"layers":[],)"
        R"("profile":"standard","profileAsset":null,"profileName":null,"version":2})";
    // Photo 2 comes before photo 1, and the cases with offset and limit depend on that order.
    const std::string both = R"({"photos":[)" + b + "," + a + R"(],"total":2})";
    LineProcess server(server_args());
    // The total counts the matches, not the page: an offset of 2 gives no photos but still a total
    // of 2. Numbers outside the range are corrected, so a limit of 0 returns one photo and a
    // rating of 9 acts like 5, whereas a wrong type is refused. An id must be written as a
    // positive whole number: 3.0 and 1e0 fail, and so does 9223372036854775808, one above the
    // largest 64-bit signed value. A bad "id" is not rescued by a good "photo_id", and "folder" is
    // ignored when "paths" is given.
    run_cases(server, {
        {"list_photos", "{}", both, false},
        {"library_list", "[]", both, false},
        {"list_photos", R"({"limit":0})", R"({"photos":[)" + b + R"(],"total":2})", false},
        {"list_photos", R"({"limit":10.5,"offset":-3})", "\"limit\" must be a whole number.", true},
        {"list_photos", R"({"limit":"5"})", "\"limit\" must be a whole number.", true},
        {"list_photos", R"({"text":5})", "\"text\" must be a string.", true},
        {"list_photos", R"({"text":")" + std::string(1001, 'w') + R"("})", "\"text\" must be at most 1000 characters.", true},
        {"list_photos", R"({"text":")" + std::string(1000, 'w') + R"("})", R"({"photos":[],"total":0})", false},
        {"list_photos", R"({"offset":1,"limit":5000})", R"({"photos":[)" + a + R"(],"total":2})", false},
        {"list_photos", R"({"offset":2})", R"({"photos":[],"total":2})", false},
        {"list_photos", R"({"rating":9})", R"({"photos":[)" + b + R"(],"total":1})", false},
        {"list_photos", R"({"rating":-1,"edited":"yes"})", "\"edited\" must be true or false.", true},
        {"list_photos", R"({"rating":-1,"edited":null})", "\"edited\" must be true or false.", true},
        {"list_photos", R"({"rating":-1})", both, false},
        {"list_photos", R"({"edited":true})", R"({"photos":[],"total":0})", false},
        {"list_photos", R"({"text":"Ca"})", R"({"photos":[)" + a + R"(],"total":1})", false},
        {"get_photo", R"({"id":1})", record, false},
        {"get_photo", R"({"id":42})", "no photo with id 42", true},
        {"get_photo", R"({"id":0})", kBadId, true},
        {"get_photo", R"({"id":-4})", kBadId, true},
        {"get_photo", R"({"id":3.0})", kBadId, true},
        {"get_photo", R"({"id":1e0})", kBadId, true},
        {"get_photo", R"({"id":9223372036854775808})", kBadId, true},
        {"get_photo", R"({"id":"1","photo_id":1})", kBadId, true},
        {"get_photo", "{}", kBadId, true},
        {"get_photo", "[1]", kBadId, true},
        {"get_recipe", R"({"id":42})", default_recipe, false},
        {"get_recipe", R"({"photo_id":2})", default_recipe, false},
        {"import_photos", "{}", "\"paths\" must be a list of file or folder paths.", true},
        {"import_photos", R"({"paths":"/p"})", "\"paths\" must be a list.", true},
        {"library_import", R"({"paths":[],"folder":"/nowhere"})", R"({"added":[],"names_not_utf8":0,"skipped":0,"unreadable":0})", false},
        {"import_photos", R"({"paths":[5,"/nowhere/x.jpg"]})", "\"paths\" must be a list of strings.", true},
        {"import_photos", R"({"paths":["/nowhere/x.jpg"]})", "no such file or folder: /nowhere/x.jpg", true},
        {"import_photos", R"({"folder":"/nowhere"})", "no such file or folder: /nowhere", true},
    });

    // Photo 2 (no capture data, a rejected video) by "photo_id".
    auto video = tool_reply(server.request(call_line("9", "get_photo", R"({"photo_id":2})")), "9");
    ASSERT_FALSE(video.is_error) << video.text;
    auto v = json::parse(video.text);
    ASSERT_TRUE(v);
    const json::Object& o = *v->as_object();
    // The same 37 members as in the full record of photo 1. Values that are missing appear as null
    // and are not left out, so an agent can rely on the keys being there.
    EXPECT_EQ(o.size(), 37u);
    for (const char* key : {"taken_at", "iso", "aperture", "shutter", "focal", "copy_of", "stack", "day"})
        EXPECT_TRUE(o.find(key)->is_null()) << key;
    EXPECT_EQ(*o.find("kind"), json::Value("video"));
    EXPECT_EQ(*o.find("flag"), json::Value("reject"));
    EXPECT_EQ(json::to_string(*o.find("keywords")), "[]");

    auto presets = tool_reply(server.request(call_line("10", "list_presets", "7")), "10");
    auto list = json::parse(presets.text);
    ASSERT_TRUE(list && list->as_array());
    // The number of presets is fixed here, so adding or removing one needs a change to this line.
    // The arguments of the call are the number 7, which shows that a tool without parameters does
    // not mind them.
    EXPECT_EQ(list->as_array()->size(), 78u);
    EXPECT_EQ(json::to_string(list->as_array()->front()),
              R"({"group":"Everyday","id":"clean-natural","name":"Clean Natural","sets":["light","color"]})");
}

// Works in three steps: calls that must fail and leave the stored recipe untouched, one call that
// replaces the edits, and a read that must give back the stored state. The profile, layer and crop
// set up first make visible what set_recipe leaves alone.
TEST_F(McpServer, RecipeToolsReplaceEditsAndStoreNothingOnBadInput) {
    // A stored recipe with a profile, a layer and a crop.
    {
        // This handle lives in its own block, so it is closed before the server process opens the
        // same file.
        auto cat = catalog::Catalog::open(catalog_);
        Recipe r;
        r.profile = Profile::Vivid;
        r.layers.push_back(Layer());
        r.layers.back().id = "layer1";
        r.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};
        r.edits.push_back(Edit::new_("light", {}));
        r.edits.push_back(Edit::new_("color", {}));
        ASSERT_TRUE(cat->save_recipe(1, r, "setup"));
    }
    const Recipe before = stored_recipe(1);
    LineProcess server(server_args());
    // In the cases with two edits the first is valid and the second is not. Since nothing may be
    // stored, the whole list has to be checked before anything is saved. Tool names are
    // case-sensitive: "light" is known and "Light" is not.
    run_cases(server, {
        {"set_recipe", R"({"id":1})", "\"recipe\" is missing.", true},
        {"set_recipe", R"({"id":1,"recipe":[]})", "\"recipe\" must be an object.", true},
        {"set_recipe", R"({"id":1,"recipe":"x"})", "\"recipe\" must be an object.", true},
        {"set_recipe", R"({"id":1,"recipe":{}})", "\"recipe.edits\" is missing.", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":{}}})", "\"recipe.edits\" is missing.", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":null}})", "\"recipe.edits\" is missing.", true},
        {"set_recipe", R"({"id":42,"recipe":{"edits":[]}})", "no photo with id 42", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":[{"tool":"light"},{"tool":"Light"}]}})",
         "unknown tool \"Light\"", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":[{"tool":"light"},{"params":{}}]}})",
         "every edit needs a \"tool\"", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":[{}]}})", "every edit needs a \"tool\"", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":[5]}})", "every edit needs a \"tool\"", true},
        {"set_recipe", R"({"id":1,"recipe":{"edits":[{"tool":7}]}})", "every edit needs a \"tool\"", true},
    });
    EXPECT_EQ(stored_recipe(1), before);

    // Reader and mask failures: "bad recipe: " and the reader's message, without a position.
    for (const char* args : {R"({"id":1,"recipe":{"profile":"sepia","edits":[]}})",
                             R"({"id":1,"recipe":{"version":-1,"edits":[]}})",
                             R"({"id":1,"recipe":{"edits":[{"tool":"light","mask":5}]}})",
                             R"({"id":1,"recipe":{"edits":[{"tool":"light","mask":{"nodes":"x"}}]}})"}) {
        auto bad = tool_reply(server.request(call_line("20", "set_recipe", args)), "20");
        EXPECT_TRUE(bad.is_error) << args;
        EXPECT_TRUE(bad.text.starts_with("bad recipe: ")) << bad.text;
        // The prefix "bad recipe: " is 12 characters long, so a longer text means that the
        // reader's own message follows it.
        EXPECT_GT(bad.text.size(), 12u) << args;
        EXPECT_EQ(bad.text.find(" at line"), std::string::npos) << bad.text;
    }
    EXPECT_EQ(stored_recipe(1), before);
    // The recipe alone could look unchanged even if a save had taken place. The history shows that
    // no step was added.
    EXPECT_EQ(history_labels(1), std::vector<std::string>{"setup"});

    const std::string mask = R"({"nodes":[],"invert":true,"feather":0,"shift":0,"density":100})";
    // One call with many irregular details. The unknown "comment" is ignored, the id "mine" is
    // replaced, the contrast of 1000 is cut to the maximum and "bogus" is dropped. Where "enabled"
    // is not a boolean ("no" or 0), the edit counts as enabled, and a mask of null means no mask.
    run_cases(server, {
        {"set_recipe",
         R"({"id":1,"recipe":{"profile":"neutral","comment":"x","edits":[)"
         R"({"tool":"light","id":"mine","params":{"exposure":0.5,"contrast":1000,"bogus":1}},)"
         R"({"tool":"balance","enabled":false},{"tool":"light","enabled":"no","mask":null},)"
         R"({"tool":"light","enabled":0,"mask":)" + mask + "}]}}",
         R"({"edits":4,"id":1})", false},
    });
    Recipe after = stored_recipe(1);
    EXPECT_EQ(after.profile, Profile::Neutral);
    // The call sent neither layers nor geometry, so both stay as they were stored; the profile was
    // sent and is replaced.
    EXPECT_EQ(after.layers, before.layers);
    EXPECT_EQ(after.geometry, before.geometry);
    ASSERT_EQ(after.edits.size(), 4u);
    EXPECT_EQ(after.edits[0].tool, "light");
    EXPECT_EQ(*after.edits[0].params.find("exposure"), json::Value(0.5));
    // The limit is read from the tool table, so the test follows when the range of the slider
    // changes.
    const double max_contrast = vantorel::tools::find("light")->param("contrast")->value.as_number()->max;
    EXPECT_EQ(*after.edits[0].params.find("contrast"), json::Value(max_contrast));
    EXPECT_FALSE(after.edits[0].params.contains("bogus"));
    // An edit sent without params gets the full default values of its tool, not an empty set.
    EXPECT_EQ(after.edits[1].params, vantorel::tools::default_params("balance"));
    EXPECT_FALSE(after.edits[1].enabled);
    EXPECT_TRUE(after.edits[2].enabled);
    EXPECT_FALSE(after.edits[2].mask);
    EXPECT_TRUE(after.edits[3].enabled);
    ASSERT_TRUE(after.edits[3].mask);
    EXPECT_TRUE(after.edits[3].mask->invert);
    // Each edit must have a newly made id beginning with "n" that matches no id of the stored
    // edits. The inner loop compares with the earlier edits only, which covers every pair once:
    // for 4 edits that is 0 + 1 + 2 + 3 = 6 comparisons.
    for (std::size_t i = 0; i < after.edits.size(); ++i) {
        EXPECT_NE(after.edits[i].id, "mine");
        EXPECT_EQ(after.edits[i].id.front(), 'n');
        for (const Edit& old : before.edits) EXPECT_NE(after.edits[i].id, old.id);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(after.edits[i].id, after.edits[j].id);
    }
    EXPECT_EQ(history_labels(1).front(), "Agent: set recipe");

    // get_recipe gives back what was stored; an empty edit list removes every edit.
    auto got = tool_reply(server.request(call_line("30", "get_recipe", R"({"id":1})")), "30");
    // Reads the reply with the same reader that loads recipes, so the comparison covers every
    // field of the recipe and not just the text.
    auto got_recipe = Recipe::read_json(got.text);
    ASSERT_TRUE(got_recipe) << got.text;
    EXPECT_EQ(*got_recipe, after);
    EXPECT_NE(got.text.find(R"("profileAsset":null,"profileName":null,"version":2})"), std::string::npos);
    // Here the photo is named by "photo_id", the other spelling that is accepted. The profile was
    // not sent, so it stays at the neutral value from the call before.
    run_cases(server, {{"set_recipe", R"({"photo_id":1,"recipe":{"edits":[]}})", R"({"edits":0,"id":1})", false}});
    EXPECT_TRUE(stored_recipe(1).edits.empty());
    EXPECT_EQ(stored_recipe(1).profile, Profile::Neutral);
}

// A stored layer with a balance edit, then a version-1 recipe from the agent: the agent's balance is
// upgraded from the old scale, the stored layer keeps its temp of 50.
TEST_F(McpServer, VersionOneRecipeUpgradesOnlyWhatTheAgentSent) {
    {
        auto cat = catalog::Catalog::open(catalog_);
        ASSERT_TRUE(cat);
        Recipe stored;
        // The layer's balance edit holds the same temp of 50 that the agent will send, so a
        // migration applied to the merged recipe would change this value as well.
        Layer layer;
        layer.id = "L1";
        layer.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 50}})));
        stored.layers.push_back(std::move(layer));
        ASSERT_TRUE(cat->save_recipe(1, stored, "setup"));
    }
    // Gets the expected value by running the migration on an identical edit, so no converted
    // number is written into the test.
    Edit agent = Edit::new_("balance", json::Object::from_members({{"temp", 50}}));
    agent.migrate_v1();
    const double upgraded = agent.params.find("temp")->as_number()->to_f64();
    // If the migration left 50 as it is, the upgraded and the untouched value could not be told
    // apart and the checks below would prove nothing.
    ASSERT_NE(upgraded, 50.0);

    LineProcess server(server_args());
    run_cases(server, {{"set_recipe", R"({"id":1,"recipe":{"version":1,"edits":[{"tool":"balance","params":{"temp":50}}]}})",
                        R"({"edits":1,"id":1})", false}});
    Recipe r = stored_recipe(1);
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_EQ(r.layers[0].edits.size(), 1u);
    // Compared exactly: the stored layer must not have been through the conversion at all.
    EXPECT_EQ(r.layers[0].edits[0].params.find("temp")->as_number()->to_f64(), 50.0);
    ASSERT_EQ(r.edits.size(), 1u);
    EXPECT_NEAR(r.edits[0].params.find("temp")->as_number()->to_f64(), upgraded, 1e-4);
    // The agent sent version 1, but the saved recipe carries the current version. Otherwise its
    // values could be taken for old ones and converted again on a later read.
    EXPECT_EQ(r.version, Recipe::kCurrentVersion);

    // Layers the agent sends with version 1 are its own and upgraded too.
    run_cases(server, {{"set_recipe",
                        R"({"id":1,"recipe":{"version":1,"edits":[],"layers":[{"id":"L2","name":"","kind":"photo",)"
                        R"("enabled":true,"opacity":100,"blend":"normal","x":0.5,"y":0.5,"scale":1,"rotate":0,"flipX":false,)"
                        R"("edits":[{"id":"e1","tool":"balance","enabled":true,"params":{"temp":50}}]}]}})",
                        R"({"edits":0,"id":1})", false}});
    r = stored_recipe(1);
    // Still one layer: the list that was sent takes the place of the stored one and is not added
    // to it.
    ASSERT_EQ(r.layers.size(), 1u);
    ASSERT_EQ(r.layers[0].edits.size(), 1u);
    EXPECT_NEAR(r.layers[0].edits[0].params.find("temp")->as_number()->to_f64(), upgraded, 1e-4);
    server.finish();
}

// Failed calls must leave the history empty, and each successful call must add a single step whose
// label says what was done.
TEST_F(McpServer, EditAndPresetToolsSaveOneLabelledStep) {
    LineProcess server(server_args());
    const std::string type_hint = "Type what you want to change, for example \"warmer\" or \"brighten the face\".";
    // The cases also fix the order of the checks. For photo_edit an unknown photo is reported
    // before the missing command or tool. For apply_preset the preset is looked up first: id 42
    // with an unknown preset complains about the preset, and with a known one about the photo. A
    // command of the wrong type is refused even though a valid tool stands beside it.
    run_cases(server, {
        {"photo_edit", R"({"id":42})", "no photo with id 42", true},
        {"photo_edit", R"({"id":1})", "provide either command or tool", true},
        {"photo_edit", R"({"id":1,"tool":5})", "\"tool\" must be a string.", true},
        {"photo_edit", R"({"id":1,"tool":"light","params":[1]})", "\"params\" must be an object.", true},
        {"photo_edit", R"({"id":1,"command":7,"tool":"light","params":{"exposure":0.25,"contrast":9}})",
         "\"command\" must be a string.", true},
        {"apply_preset", R"({"id":1,"preset":"clean-natural","strength":"5"})", "\"strength\" must be a number.", true},
        {"apply_preset", R"({"id":1,"preset":["clean-natural"]})", "\"preset\" must be a string.", true},
        {"photo_edit", R"({"id":1,"tool":"Light"})", "unknown tool \"Light\"", true},
        {"photo_edit", R"({"id":1,"command":"  "})", type_hint, true},
        {"apply_preset", R"({"id":1})", "\"preset\" is missing.", true},
        {"apply_preset", R"({"id":42,"preset":"no such look"})", "No preset \"no such look\". Use list_presets.", true},
        {"apply_preset", R"({"id":42,"preset":"clean-natural"})", "no photo with id 42", true},
    });
    EXPECT_TRUE(history_labels(1).empty());

    // The second call names the same tool, so it must change the existing edit: one edit remains,
    // its contrast of 9 from the first call is kept, and the exposure of 5000 is cut to the
    // maximum. Each call still adds its own history step.
    run_cases(server, {
        {"photo_edit", R"({"id":1,"tool":"light","params":{"exposure":0.25,"contrast":9}})", "Applied: light", false},
        {"photo_edit", R"({"id":1,"tool":"light","params":{"exposure":5000}})", "Applied: light", false},
    });
    Recipe r = stored_recipe(1);
    ASSERT_EQ(r.edits.size(), 1u);
    const double max_exposure = vantorel::tools::find("light")->param("exposure")->value.as_number()->max;
    EXPECT_EQ(*r.edits[0].params.find("exposure"), json::Value(max_exposure));
    EXPECT_EQ(r.edits[0].params.find("contrast")->as_number()->to_f64(), 9.0);
    EXPECT_EQ(history_labels(1), (std::vector<std::string>{"light", "light"}));

    // The command takes precedence over the tool: "x" is not a known tool, yet the call succeeds.
    auto warmer = tool_reply(server.request(call_line("40", "photo_edit", R"({"id":1,"command":"warmer, more contrast","tool":"x"})")), "40");
    ASSERT_FALSE(warmer.is_error) << warmer.text;
    ASSERT_TRUE(warmer.text.starts_with("Applied: ")) << warmer.text;
    // "Applied: " is 9 characters long, so the rest of the reply must be the very label stored in
    // the history. The comma checked next shows that both parts of the command took effect in this
    // one step.
    EXPECT_EQ(history_labels(1).front(), warmer.text.substr(9));
    EXPECT_NE(warmer.text.find(", "), std::string::npos) << warmer.text;

    // A preset is found by its id or its name, without regard to case, and the reply gives its
    // proper name. A strength of -5 is accepted although the schema starts at 0.
    run_cases(server, {
        {"apply_preset", R"({"id":2,"preset":"CLEAN-NATURAL"})",
         R"({"id":2,"preset":"Clean Natural"})", false},
        {"apply_preset", R"({"id":2,"preset":"clean start","strength":-5})", R"({"id":2,"preset":"Clean start"})",
         false},
    });
    EXPECT_EQ(history_labels(2), (std::vector<std::string>{"Preset: Clean start", "Preset: Clean Natural"}));
    Recipe looked = stored_recipe(2);
    ASSERT_FALSE(looked.edits.empty());
    EXPECT_EQ(looked.edits[0].tool, "light");
}

// Calls the option parser directly, so neither a server nor a photo is needed. Here values of the
// wrong type fall back to the defaults; the same values sent to export_photo are refused, as a
// later test shows.
TEST(McpExportOptions, FormatSpaceQualityBitsAndLongEdge) {
    struct Case {
        std::string arguments;
        ExportFormat format;
        ColorSpace space;
        std::uint8_t bits, quality;
        // Without a value the picture keeps its full size.
        std::optional<std::uint32_t> max_edge;
    };
    using F = ExportFormat;
    using S = ColorSpace;
    // A bit depth that the format lacks falls back to that format's default: PNG with 12 gives 8,
    // TIFF with 8 gives 16. The 272 matters because it is 256 + 16 and would turn into a valid 16
    // if it were cut to one byte before the check. Quality is held between 1 and 100 and loses its
    // fraction, so 85.9 becomes 85. A long edge below 16 becomes 16, a negative or fractional one
    // is ignored, and one too large for 32 bits becomes 4294967295.
    const Case cases[] = {
        {"{}", F::Jpeg, S::Srgb, 8, 90, {}},
        {"[]", F::Jpeg, S::Srgb, 8, 90, {}},
        {R"({"format":5,"space":null,"quality":"high","bits":"16","long_edge":"64"})", F::Jpeg, S::Srgb, 8, 90, {}},
        {R"({"format":"TIFF"})", F::Tiff, S::Srgb, 16, 90, {}},
        {R"({"format":"tif","bits":32})", F::Tiff, S::Srgb, 32, 90, {}},
        {R"({"format":"tiff","bits":8})", F::Tiff, S::Srgb, 16, 90, {}},
        {R"({"format":"png","bits":12})", F::Png, S::Srgb, 8, 90, {}},
        {R"({"format":"png","bits":16})", F::Png, S::Srgb, 16, 90, {}},
        {R"({"format":"png","bits":16.0})", F::Png, S::Srgb, 8, 90, {}},
        {R"({"format":"png","bits":-16})", F::Png, S::Srgb, 8, 90, {}},
        {R"({"format":"png","bits":272})", F::Png, S::Srgb, 8, 90, {}},
        {R"({"format":"dng","bits":8})", F::Dng, S::Srgb, 16, 90, {}},
        {R"({"format":"webp","bits":16})", F::Webp, S::Srgb, 8, 90, {}},
        {R"({"format":"jpegxl","bits":16})", F::Jxl, S::Srgb, 16, 90, {}},
        {R"({"format":"PSD"})", F::Psd, S::Srgb, 8, 90, {}},
        {R"({"format":"avif","bits":32})", F::Avif, S::Srgb, 8, 90, {}},
        {R"({"space":"Display P3","quality":0})", F::Jpeg, S::DisplayP3, 8, 1, {}},
        {R"({"space":"display-p3","quality":250})", F::Jpeg, S::DisplayP3, 8, 100, {}},
        {R"({"space":"Adobe RGB","quality":85.9})", F::Jpeg, S::AdobeRgb, 8, 85, {}},
        {R"({"space":"Rec.2020","quality":-7})", F::Jpeg, S::Rec2020, 8, 1, {}},
        {R"({"space":"prophoto","long_edge":10})", F::Jpeg, S::ProPhoto, 8, 90, 16},
        {R"({"long_edge":0})", F::Jpeg, S::Srgb, 8, 90, 16},
        {R"({"long_edge":2048})", F::Jpeg, S::Srgb, 8, 90, 2048},
        {R"({"long_edge":2048.5})", F::Jpeg, S::Srgb, 8, 90, {}},
        {R"({"long_edge":-1})", F::Jpeg, S::Srgb, 8, 90, {}},
        {R"({"long_edge":99999999999})", F::Jpeg, S::Srgb, 8, 90, 4294967295u},
    };
    for (const Case& c : cases) {
        auto options = app::mcp_tools::export_options(*json::parse(c.arguments));
        ASSERT_TRUE(options) << c.arguments << ": " << options.error();
        EXPECT_EQ(options->format, c.format) << c.arguments;
        EXPECT_EQ(options->space, c.space) << c.arguments;
        EXPECT_EQ(options->bits, c.bits) << c.arguments;
        EXPECT_EQ(options->quality, c.quality) << c.arguments;
        EXPECT_EQ(options->max_edge, c.max_edge) << c.arguments;
        // Sets the five fields checked above back to their defaults. What remains must equal a
        // fresh ExportOptions, which shows that the parser touched no other field.
        ExportOptions rest = *options;
        rest.format = ExportOptions().format;
        rest.space = ExportOptions().space;
        rest.bits = ExportOptions().bits;
        rest.quality = ExportOptions().quality;
        rest.max_edge.reset();
        EXPECT_EQ(rest, ExportOptions()) << c.arguments;
    }
    // An unknown format or colour space is an error that quotes the word as given; it does not
    // fall back to the default. Other spellings are accepted only where known: "tif" and
    // "Rec.2020" pass above, "jpe" and "rec_2020" do not.
    EXPECT_EQ(app::mcp_tools::export_options(*json::parse(R"({"format":"heic"})")),
              std::unexpected(std::string("Format \"heic\" is not supported.")));
    EXPECT_EQ(app::mcp_tools::export_options(*json::parse(R"({"format":"jpe"})")),
              std::unexpected(std::string("Format \"jpe\" is not supported.")));
    EXPECT_EQ(app::mcp_tools::export_options(*json::parse(R"({"format":"png","space":"rec_2020"})")),
              std::unexpected(std::string("Color space \"rec_2020\" is not supported.")));
}

// Real files: imports, and exports rendered on the GPU.
class McpFiles : public McpServer {
protected:
    // The base set-up has to run first, since it makes the catalog that the server needs. Of the
    // four files written here just two are expected to be imported, one of them in a subfolder;
    // the hidden picture and the text file must be passed over without being counted.
    void SetUp() override {
        McpServer::SetUp();
        pics_ = dir_ / "pics";
        out_ = dir_ / "out";
        std::filesystem::create_directories(pics_ / "sub");
        std::filesystem::create_directories(out_);
        // The sides differ from each other and from those of the second picture, so a swapped,
        // rotated or mixed-up result would show in its size.
        app_test::write_jpeg(pics_ / "IMG_0001.jpg", 120, 80);
        app_test::write_jpeg(pics_ / "sub" / "second.jpg", 20, 40);
        app_test::write_jpeg(pics_ / ".hidden.jpg", 8, 8);
        std::ofstream(pics_ / "notes.txt") << "not a picture";
    }

    std::filesystem::path pics_, out_;
};

// The bit depth of a PNG file: byte 24, in its IHDR chunk.
int png_depth(const std::filesystem::path& file) {
    auto bytes = files::read_file(file);
    // Eight bytes of signature, four of length, four of chunk type and four each for width and
    // height come before the depth: 8 + 4 + 4 + 4 + 4 = 24. A file that can't be read or is too
    // short gives -1, which matches no real depth.
    return bytes && bytes->size() > 24 ? static_cast<unsigned char>((*bytes)[24]) : -1;
}

// BitsPerSample of a little-endian TIFF file's first picture (its first value).
int tiff_depth(const std::filesystem::path& file) {
    auto bytes = files::read_file(file);
    // The length 4 is given explicitly because the marker ends in a NUL byte, where a plain C
    // string would stop.
    if (!bytes || bytes->size() < 8 || !bytes->starts_with(std::string_view("II*\0", 4))) return -1;
    // Puts the low byte first. Reading past the end gives 0 instead of going out of bounds, so a
    // damaged file leads to a wrong depth or -1 but not to a crash.
    auto u16 = [&](std::size_t at) {
        return at + 2 <= bytes->size() ? static_cast<unsigned>(static_cast<unsigned char>((*bytes)[at])) |
                                             static_cast<unsigned>(static_cast<unsigned char>((*bytes)[at + 1])) << 8
                                       : 0u;
    };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Bytes 4 to 7 of the header hold the position of the first directory.
    const std::size_t ifd = u32(4);
    for (unsigned i = 0, n = u16(ifd); i < n; ++i) {
        // A directory starts with a two-byte count, followed by entries of 12 bytes each, so the
        // second entry begins at ifd + 14.
        const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
        if (u16(entry) != 258) continue;  // BitsPerSample
        // The number of values is at entry + 4. Up to two 16-bit values fit into the four-byte
        // field at entry + 8; with more, such as three for an RGB picture, that field holds the
        // position of the list instead.
        return static_cast<int>(u32(entry + 4) <= 2 ? u16(entry + 8) : u16(u32(entry + 8)));
    }
    return -1;
}

// Names one folder twice in a single call, first by a relative and then by an absolute path. The
// first adds photos 4 and 5, and the second finds both already there and counts them as skipped.
TEST_F(McpFiles, ImportTakesFoldersAndFilesAsAbsolutePaths) {
    LineProcess server(server_args());
    const auto relative = std::filesystem::relative(pics_);
    ASSERT_TRUE(relative.is_relative());
    const std::string paths = "[" + json::to_string(json::Value(relative.string())) + "," +
                              json::to_string(json::Value(pics_.string())) + "]";
    run_cases(server, {
        {"import_photos", R"({"paths":)" + paths + "}", R"({"added":[4,5],"names_not_utf8":0,"skipped":2,"unreadable":0})", false},
        {"library_import", R"({"folder":")" + pics_.string() + R"("})", R"({"added":[],"names_not_utf8":0,"skipped":2,"unreadable":0})", false},
    });
    auto cat = catalog::Catalog::open(catalog_);
    // Stored paths are canonical, and the temporary folder may be reached through a symbolic link,
    // so the expected paths must be resolved in the same way.
    const auto canonical = std::filesystem::canonical(pics_).string();
    // One root, although the folder was given three times in two spellings.
    EXPECT_EQ(cat->query_texts("SELECT path FROM root"), std::vector<std::string>{canonical});
    // Ids from 4 on leave out the three rows that the base set-up inserted.
    auto stored = cat->query_texts("SELECT path FROM photo WHERE id >= 4 ORDER BY path");
    EXPECT_EQ(stored, (std::vector<std::string>{canonical + "/IMG_0001.jpg", canonical + "/sub/second.jpg"}));

    // A single file: imported by its absolute path, no root recorded.
    app_test::write_jpeg(dir_ / "single.jpg", 16, 16);
    const std::string single = std::filesystem::relative(dir_ / "single.jpg").string();  // to the server's folder
    run_cases(server, {{"import_photos", R"({"paths":[")" + single + R"("]})", R"({"added":[6],"names_not_utf8":0,"skipped":0,"unreadable":0})", false}});
    EXPECT_EQ(cat->query_texts("SELECT path FROM photo WHERE id = 6"),
              std::vector<std::string>{(std::filesystem::canonical(dir_.path()) / "single.jpg").string()});
    EXPECT_EQ(cat->query_texts("SELECT path FROM root").size(), 1u);
}

// The exports run one after another into the same folder, and several expected names depend on the
// files written before them, so the order of the cases matters.
TEST_F(McpFiles, ExportWritesNewFilesAndNeverReplacesOne) {
    LineProcess server(server_args());
    run_cases(server, {
        {"import_photos", R"({"paths":[")" + (pics_ / "IMG_0001.jpg").string() + R"(",")" +
                              (pics_ / "sub" / "second.jpg").string() + R"("]})",
         R"({"added":[4,5],"names_not_utf8":0,"skipped":0,"unreadable":0})", false},
        {"photo_edit", R"({"id":4,"tool":"light","params":{"exposure":1}})", "Applied: light", false},
    });
    const std::string folder = out_.string();
    // Builds the expected reply through the JSON library, so the path is escaped in the same way
    // as in the server's answer.
    auto path_reply = [&](const std::string& name) {
        return json::to_string(json::Value(json::Object::from_members({{"path", (out_ / name).string()}})));
    };
    const std::string file = (dir_ / "file.txt").string();
    std::ofstream(file) << "x";
    const std::string kBadName = "\"name\" must be a file name without \"/\" or NUL, other than \".\" and \"..\".";
    // For id 42 the complaints come in the order of the checks: folder, format, colour space, and
    // the photo last. Whatever follows the dot in a given name is replaced by the format's
    // extension, so "holiday.final" becomes holiday.jpg, and an empty name becomes "export". A
    // taken name gets "-2". TIFF files end in .tif, whichever spelling was asked for.
    run_cases(server, {
        {"export_photo", R"({"id":42})", "\"folder\" is missing.", true},
        {"export_photo", R"({"id":42,"folder":5})", "\"folder\" must be a string.", true},
        {"export_photo", R"({"id":42,"folder":"/nowhere"})", "/nowhere is not a folder.", true},
        {"export_photo", R"({"id":42,"folder":")" + file + R"("})", file + " is not a folder.", true},
        {"export_photo", R"({"id":42,"folder":")" + folder + R"(","format":"heic"})",
         "Format \"heic\" is not supported.", true},
        {"export_photo", R"({"id":42,"folder":")" + folder + R"(","space":"cmyk"})",
         "Color space \"cmyk\" is not supported.", true},
        {"export_photo", R"({"id":42,"folder":")" + folder + R"("})", "no photo with id 42", true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"("})", path_reply("IMG_0001.jpg"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","format":5})", "\"format\" must be a string.", true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","bits":"16"})", "\"bits\" must be a whole number.", true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","long_edge":64.5})",
         "\"long_edge\" must be a whole number.", true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"("})", path_reply("IMG_0001-2.jpg"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"holiday.final","long_edge":10})",
         path_reply("holiday.jpg"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"../escape","long_edge":-1})", kBadName, true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"a\u0000b"})", kBadName, true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"\u0000"})", kBadName, true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":".."})", kBadName, true},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"escape","long_edge":-1})",
         path_reply("escape.jpg"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"","format":"PNG","bits":16,"long_edge":60})",
         path_reply("export.png"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"p12","format":"png","bits":12,"space":"Display P3"})",
         path_reply("p12.png"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"t","format":"TIFF","bits":8,"long_edge":30})",
         path_reply("t.tif"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"t","format":"tif","bits":32,"long_edge":30})",
         path_reply("t-2.tif"), false},
    });
    EXPECT_EQ(tiff_depth(out_ / "t.tif"), 16);
    EXPECT_EQ(tiff_depth(out_ / "t-2.tif"), 32);
    // This is where "../escape" would have landed, seen from the output folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "escape.jpg"));
    auto original = codecs::decode_still(pics_ / "IMG_0001.jpg", std::nullopt);
    ASSERT_TRUE(original);
    struct Size {
        std::string name;
        std::uint32_t width, height;
    };
    // The long edge of 10 asked for holiday.jpg is raised to 16, and the short one follows as 80 *
    // 16 / 120 = 10.67, rounded to 11. For export.png it is 80 * 60 / 120 = 40. A long edge of -1
    // was ignored, so escape.jpg has its full size.
    for (const Size& s : {Size{"IMG_0001.jpg", 120, 80}, Size{"IMG_0001-2.jpg", 120, 80}, Size{"holiday.jpg", 16, 11},
                          Size{"escape.jpg", 120, 80}, Size{"export.png", 60, 40}, Size{"p12.png", 120, 80}}) {
        auto back = codecs::decode_still(out_ / s.name, std::nullopt);
        ASSERT_TRUE(back) << s.name;
        EXPECT_EQ(back->width, s.width) << s.name;
        EXPECT_EQ(back->height, s.height) << s.name;
        EXPECT_GT(back->pixels[1], original->pixels[1] * 1.5f) << s.name;  // exposure +1 rendered
    }
    EXPECT_EQ(png_depth(out_ / "export.png"), 16);
    EXPECT_EQ(png_depth(out_ / "p12.png"), 8);

    // A file in the way is kept as it is; the export takes the next free name.
    std::ofstream(out_ / "second.jpg") << "keep me";
    run_cases(server, {{"export_photo", R"({"id":5,"folder":")" + folder + R"("})", path_reply("second-2.jpg"), false}});
    // The file in the way is not even a picture. Its content must still be the same, so the export
    // neither overwrote nor emptied it.
    EXPECT_EQ(files::read_file(out_ / "second.jpg"), "keep me");
    auto second = codecs::decode_still(out_ / "second-2.jpg", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 20u);
    // Nothing but the finished files remains in the folder.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out_)) {
        ++count;
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
    // Eight exports of photo 4, the file that was in the way, and the one export of photo 5. A
    // name beginning with a dot would point to a working file left behind.
    EXPECT_EQ(count, 10u);
}

// Makes its own short clip, so it needs ffmpeg and is skipped where that is not installed.
TEST_F(McpFiles, AVideoIsExportedAsAnMp4UnderThePhotosName) {
    if (!vantorel::testing::ffmpeg_program()) GTEST_SKIP() << "ffmpeg is not installed";
    std::filesystem::create_directories(dir_ / "clips");
    // The helper returns an empty text on success and a message otherwise, so comparing with ""
    // prints the reason for a failure.
    ASSERT_EQ(vantorel::testing::make_clip(dir_ / "clips" / "holiday.mp4",
                                           {"testsrc=size=320x240:rate=10", 1.0, vantorel::testing::ClipSound::Aac}),
              "");
    LineProcess server(server_args());
    auto path_reply = [&](const std::string& name) {
        return json::to_string(json::Value(json::Object::from_members({{"path", (out_ / name).string()}})));
    };
    const std::string folder = out_.string();
    run_cases(server, {
        {"import_photos", R"({"paths":[")" + (dir_ / "clips" / "holiday.mp4").string() + R"("]})",
         R"({"added":[4],"names_not_utf8":0,"skipped":0,"unreadable":0})", false},
        // The format asked for does not name a video's file: it is an MP4.
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","format":"png","long_edge":160})",
         path_reply("holiday.mp4"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"(","name":"trip.final"})", path_reply("trip.mp4"), false},
        {"export_photo", R"({"id":4,"folder":")" + folder + R"("})", path_reply("holiday-2.mp4"), false},
    });
    // The long edge applies to videos too: 320 by 240 with a long edge of 160 gives 240 * 160 /
    // 320 = 120 for the height. The probe of trip.mp4 shows that the sound is exported with the
    // picture.
    EXPECT_EQ(vantorel::testing::probe_stream(out_ / "holiday.mp4", "v:0", "codec_name,width,height"), "h264\n160\n120\n");
    EXPECT_EQ(vantorel::testing::probe_stream(out_ / "trip.mp4", "a:0", "codec_name"), "aac\n");
    EXPECT_TRUE(std::filesystem::exists(out_ / "holiday-2.mp4"));
}

// The official MCP client (TypeScript SDK over stdio) against the server.
std::string find_node() {
    // Walks through PATH from left to right and returns the first entry that holds an executable
    // "node", or an empty string if there is none. PATH may be unset, in which case getenv returns
    // null and the loop does not run.
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        auto colon = dirs.find(':');
        // When no colon is left, the position is npos and substr takes the rest of the text, so
        // the last folder is tried as well before the loop ends.
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / "node";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

// Runs the server under a client that was not written for it, which covers the handshake and
// framing that the other tests spell out by hand. Without Node.js the test is skipped, but with
// Node.js present and the client packages missing it fails.
TEST_F(McpFiles, OfficialClientListsCallsEditsAndExports) {
    const std::string node = find_node();
    if (node.empty()) GTEST_SKIP() << "Node.js is not installed";
    const std::filesystem::path tree = VANTOREL_MCP_CLIENT_DIR;
    ASSERT_TRUE(std::filesystem::exists(tree / "node_modules/@modelcontextprotocol/sdk/package.json"))
        << "the MCP client packages are missing in " << tree << ": run scripts/setup";
    // Imports through the ordinary command line. The picture becomes photo 4, after the three rows
    // of the base set-up, and that number is what the script is given below.
    auto imported = run_process({VANTOREL_NATIVE, "--catalog", catalog_.string(), "cli", "import",
                                 (pics_ / "IMG_0001.jpg").string()});
    ASSERT_EQ(imported.status, 0) << imported.err;

    // The client script starts the server itself from the program and catalog paths it is handed,
    // makes its calls and prints one JSON object, which the checks below take apart.
    auto r = run_process({node, VANTOREL_MCP_CLIENT_SCRIPT, tree.string(), VANTOREL_NATIVE, catalog_.string(), "4",
                          out_.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto report = json::parse(r.out);
    ASSERT_TRUE(report && report->as_object()) << r.out;
    const json::Object& o = *report->as_object();
    auto text = [&](std::string_view key) { return json::to_string(*o.find(key)); };
    EXPECT_EQ(text("server"), R"({"name":"vantorel-studio","version":"1.0.0"})");
    EXPECT_EQ(text("instructions"), json::to_string(json::Value(app::mcp::kInstructions)));
    // The order matters here and is the same as in the exact tool list above.
    EXPECT_EQ(text("tools"), R"(["list_photos","get_photo","get_recipe","set_recipe","photo_edit","list_presets",)"
                             R"("import_photos","apply_preset","export_photo"])");
    EXPECT_NE(text("exportSchema").find(R"("required":["id","folder"])"), std::string::npos) << text("exportSchema");

    // The script reports each tool call as an object with its text and its error flag; the pair
    // lets both be compared in one check.
    auto result = [&](std::string_view key) {
        const json::Object& call = *o.find(key)->as_object();
        return std::pair{*call.find("text")->as_string(), *call.find("isError")->as_bool()};
    };
    auto list = result("list");
    EXPECT_FALSE(list.second);
    EXPECT_NE(list.first.find(R"({"camera":"","height":80,"id":4,"name":"IMG_0001.jpg")"), std::string::npos)
        << list.first;
    // Photos 1, 2 and 4; photo 3 is in the trash and does not count.
    EXPECT_NE(list.first.find(R"("total":3)"), std::string::npos) << list.first;
    EXPECT_EQ(result("set"), std::pair(std::string(R"({"edits":1,"id":4})"), false));
    EXPECT_NE(result("recipe").first.find(R"("tool":"light")"), std::string::npos);
    const auto path_of = [&](const char* name) {
        return json::to_string(json::Value(json::Object::from_members({{"path", (out_ / name).string()}})));
    };
    EXPECT_EQ(result("export"), std::pair(path_of("IMG_0001.png"), false));
    // The same export a second time gets a new name, so the first file is still there for the size
    // check below.
    EXPECT_EQ(result("again"), std::pair(path_of("IMG_0001-2.png"), false));
    EXPECT_EQ(result("badId"), std::pair(kBadId, true));

    auto png = codecs::decode_still(out_ / "IMG_0001.png", std::nullopt);
    ASSERT_TRUE(png);
    // A long edge of 64 gives 80 * 64 / 120 = 42.67 for the height, rounded to 43.
    EXPECT_EQ(png->width, 64u);
    EXPECT_EQ(png->height, 43u);
    // Looks into the catalog itself, so the edit is known to be stored and not just reported by
    // the client.
    EXPECT_EQ(stored_recipe(4).edits.size(), 1u);
}

}  // namespace
