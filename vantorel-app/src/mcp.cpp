#include "vantorel/app/mcp.hpp"

#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>
#include <memory>

#include <spdlog/spdlog.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::app::mcp {

namespace {

json::Value empty_object() { return json::Value(json::Object()); }

const json::Value* member(const json::Value& value, std::string_view key) {
    const json::Object* o = value.as_object();
    return o ? o->find(key) : nullptr;
}

json::Value initialize_result(const json::Value& params) {
    std::string_view version = kProtocolVersions[0];
    if (const json::Value* asked = member(params, "protocolVersion"); asked && asked->as_string())
        for (std::string_view v : kProtocolVersions)
            if (*asked->as_string() == v) version = v;
    json::Object tools;
    tools.insert_or_assign("tools", empty_object());
    json::Object info;
    info.insert_or_assign("name", kServerName);
    info.insert_or_assign("version", kServerVersion);
    json::Object result;
    result.insert_or_assign("protocolVersion", version);
    result.insert_or_assign("capabilities", std::move(tools));
    result.insert_or_assign("serverInfo", std::move(info));
    result.insert_or_assign("instructions", kInstructions);
    return json::Value(std::move(result));
}

// {"content": [{"text": text, "type": "text"}]}, with "isError": true for a failure.
json::Value tool_result(std::string text, bool is_error) {
    json::Object element;
    element.insert_or_assign("type", "text");
    element.insert_or_assign("text", std::move(text));
    json::Object result;
    result.insert_or_assign("content", json::Array{json::Value(std::move(element))});
    if (is_error) result.insert_or_assign("isError", true);
    return json::Value(std::move(result));
}

// The reply to "tools/call": a tool result, or the JSON-RPC error of an unknown tool.
json::Value call_reply(const std::filesystem::path& catalog, json::Value id, const json::Value& params) {
    std::string name;
    if (const json::Value* n = member(params, "name"); n && n->as_string()) name = *n->as_string();
    json::Value arguments = empty_object();
    if (const json::Value* a = member(params, "arguments")) arguments = *a;
    ToolOutcome outcome = call_tool(catalog, name, arguments);
    if (std::holds_alternative<UnknownTool>(outcome))
        return error_reply(std::move(id), -32602, "Unknown tool " + name);
    if (const ToolFailure* failure = std::get_if<ToolFailure>(&outcome))
        return result_reply(std::move(id), tool_result(failure->message, true));
    const json::Value& value = std::get<json::Value>(outcome);
    std::string text = value.as_string() ? *value.as_string() : json::to_string(value);
    return result_reply(std::move(id), tool_result(std::move(text), false));
}

// Writes all bytes to the descriptor; failures are ignored (the reply is lost, serving goes on).
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Standard output kept for the protocol alone: the original descriptor moves to a private one and
// descriptor 1 becomes standard error, so that whatever a library prints cannot break a message.
class ProtocolChannel {
public:
    ProtocolChannel() : fd_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        if (fd_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~ProtocolChannel() {
        if (fd_ < 0) return;
        std::fflush(stdout);
        ::dup2(fd_, STDOUT_FILENO);
        ::close(fd_);
    }
    ProtocolChannel(const ProtocolChannel&) = delete;
    ProtocolChannel& operator=(const ProtocolChannel&) = delete;

    void send(const json::Value& reply) {
        std::string text = json::to_string(reply);
        text.push_back('\n');
        write_all(fd_ >= 0 ? fd_ : STDOUT_FILENO, text);
    }

private:
    int fd_;
};

// The lines of a descriptor, each at most kMaxLineBytes long without its line feed; the rest of a
// longer line is read away in bounded memory.
class LineReader {
public:
    enum class Status : std::uint8_t { Line, TooLong, End };

    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed; a last line without one counts as a line.
    Status next(std::string& line) {
        line.clear();
        bool too_long = false;
        for (;;) {
            if (start_ == end_ && !fill()) {
                if (too_long) return Status::TooLong;
                return line.empty() && !partial_ ? Status::End : (partial_ = false, Status::Line);
            }
            const char* from = chunk_ + start_;
            const void* feed = std::memchr(from, '\n', end_ - start_);
            const std::size_t n = feed ? static_cast<const char*>(feed) - from : end_ - start_;
            if (!too_long && line.size() + n > kMaxLineBytes) {
                too_long = true;
                line.clear();
                line.shrink_to_fit();
            }
            if (!too_long) line.append(from, n);
            partial_ = true;
            start_ += n;
            if (feed) {
                ++start_;
                partial_ = false;
                return too_long ? Status::TooLong : Status::Line;
            }
        }
    }

private:
    bool fill() {
        start_ = end_ = 0;
        for (;;) {
            ssize_t n = ::read(fd_, chunk_, sizeof chunk_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;  // end of input or a read error
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_;
    char chunk_[1 << 16];
    std::size_t start_ = 0, end_ = 0;
    bool partial_ = false;  // bytes of an unfinished line have been read
};

}  // namespace

json::Value result_reply(json::Value id, json::Value result) {
    json::Object o;
    o.insert_or_assign("jsonrpc", "2.0");
    o.insert_or_assign("id", std::move(id));
    o.insert_or_assign("result", std::move(result));
    return json::Value(std::move(o));
}

json::Value error_reply(json::Value id, std::int64_t code, std::string_view message) {
    json::Object error;
    error.insert_or_assign("code", code);
    error.insert_or_assign("message", message);
    json::Object o;
    o.insert_or_assign("jsonrpc", "2.0");
    o.insert_or_assign("id", std::move(id));
    o.insert_or_assign("error", std::move(error));
    return json::Value(std::move(o));
}

std::optional<json::Value> handle_line(const std::filesystem::path& catalog, std::string_view line) {
    std::string_view text = trim_unicode(line);
    if (text.empty()) return std::nullopt;
    auto message = json::parse(text);
    if (!message) return error_reply(nullptr, -32700, "Parse error");
    const json::Value* id_member = member(*message, "id");
    if (id_member == nullptr) return std::nullopt;  // notifications, batches, plain values
    json::Value id = *id_member;
    const json::Value* method_member = member(*message, "method");
    if (method_member == nullptr || !method_member->as_string())
        return error_reply(std::move(id), -32600, "Invalid request");
    const std::string& method = *method_member->as_string();
    json::Value params = empty_object();
    if (const json::Value* p = member(*message, "params")) params = *p;

    if (method == "initialize") return result_reply(std::move(id), initialize_result(params));
    if (method == "ping") return result_reply(std::move(id), empty_object());
    if (method == "tools/list") {
        json::Object result;
        result.insert_or_assign("tools", tool_list());
        return result_reply(std::move(id), json::Value(std::move(result)));
    }
    if (method == "tools/call") return call_reply(catalog, std::move(id), params);
    return error_reply(std::move(id), -32601, "Unknown method " + method);
}

std::expected<void, std::string> serve(const std::filesystem::path& catalog) {
    // Checked here and again on every call that opens the catalog: a missing file is refused
    // without being created.
    VANTOREL_TRY(open_catalog(catalog));

    std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the server mid-reply
    ProtocolChannel channel;
    spdlog::debug("agent tool server serving {}", catalog.string());
    auto reader = std::make_unique<LineReader>(STDIN_FILENO);
    std::string read;
    for (;;) {
        const LineReader::Status status = reader->next(read);
        if (status == LineReader::Status::End) break;
        if (status == LineReader::Status::TooLong) {
            channel.send(error_reply(nullptr, -32700, "Parse error"));
            continue;
        }
        std::string_view line = read;
        if (!is_valid_utf8(line)) break;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto reply = handle_line(catalog, line)) channel.send(*reply);
    }
    return {};
}

}  // namespace vantorel::app::mcp
