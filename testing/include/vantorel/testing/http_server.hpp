#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks: one thread per connection, kept
// open for further requests unless a reply cuts or stalls its body, each request answered by the
// handler's reply. It stops when destroyed or, at the latest, when its lifetime ends, so a stuck
// test never leaves it behind.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::testing {

struct HttpRequest {
    std::string method;
    std::string target;  // "/a/b?c"
    std::map<std::string, std::string> headers;  // names in lower case
    std::chrono::steady_clock::time_point received;

    // The header's value, or none.
    std::optional<std::string> header(const std::string& lower_name) const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Served instead of `body` when set: the file's bytes from `file_offset` on.
    std::optional<std::filesystem::path> file;
    std::uint64_t file_offset = 0;
    // The Content-Length sent; the body's own length when none.
    std::optional<std::uint64_t> content_length;
    // Only this many body bytes are sent, then the connection is closed (a cut transfer).
    std::optional<std::uint64_t> close_after;
    // Only this many body bytes are sent, then nothing more until the client goes away.
    std::optional<std::uint64_t> stall_after;
    // The body (not a file's) sent in blocks of this many bytes with `pace_pause` after each.
    std::optional<std::uint64_t> pace_block;
    std::chrono::milliseconds pace_pause{0};
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpServer(Handler handler, std::chrono::seconds lifetime = std::chrono::seconds(120));
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // The requests received so far, in order of arrival.
    std::vector<HttpRequest> requests() const;
    // The connections accepted so far.
    std::size_t connections() const;

private:
    void accept_loop();
    void serve(int socket);
    // Answers one request; whether the connection stays open for the next.
    bool answer(int socket, const std::string& head, const std::function<bool()>& stop);
    bool stopping() const;

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace vantorel::testing
