/*
 * Serves HTTP/1.1 on the loopback address with replies made by a handler, including replies that
 * are cut, stalled or paced. One thread accepts connections and gives each its own thread, which
 * reads request heads in turn, records them, calls the handler and sends the reply. The mutex
 * guards the recorded requests and the list of connection threads. The waits for a socket look at
 * stopping() in short slices, which lets the destructor join the threads without waking them.
 */
#include "vantorel/testing/http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace vantorel::testing {

namespace {

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        default: return "Status";
    }
}

// Waits until the socket can be written or read (per `events`), in slices that watch `stop`.
bool wait_for(int socket, short events, const std::function<bool()>& stop) {
    while (!stop()) {
        pollfd p{socket, events, 0};
        // A slice lasts 50 ms, so a raised stop is noticed about that soon; a slice without an
        // event just starts the next one.
        int r = ::poll(&p, 1, 50);
        // Errors and hang-ups also count as ready; the caller's next send or receive then reports
        // them.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

bool send_all(int socket, const char* data, std::size_t size, const std::function<bool()>& stop) {
    while (size > 0) {
        if (!wait_for(socket, POLLOUT, stop)) return false;
        // One call may take only part of the data, so the loop moves on by what was taken.
        // MSG_NOSIGNAL turns a closed peer into an error instead of a signal that would end the
        // process.
        ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The name must be given in lower case, since answer() stores the names that way.
std::optional<std::string> HttpRequest::header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HttpServer::HttpServer(Handler handler, std::chrono::seconds lifetime)
    : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back below, so several servers can
    // run at once.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 64) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread starts last, when the listener and port are set; a throw further up therefore
    // leaves no running thread behind.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    stop_ = true;
    // The acceptor is joined first, so that no connection is added after the list is taken.
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        // The threads are joined outside the lock, because a connection may still need the mutex
        // to record a request; joining under it could deadlock.
        connections.swap(connections_);
    }
    for (std::thread& t : connections) t.join();
    ::close(listener_);
}

std::string HttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Past the deadline the server behaves as if stopped, so a test that hangs does not keep its
// threads serving without end.
bool HttpServer::stopping() const { return stop_ || std::chrono::steady_clock::now() > deadline_; }

void HttpServer::accept_loop() {
    while (!stopping()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) continue;
        // The lock covers starting the thread and storing it, so connections() and the destructor
        // see a complete list.
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

// Requests one after another on the connection (GET and HEAD: no request bodies), until either
// side closes it, a reply cuts or stalls its body, or the server stops.
void HttpServer::serve(int socket) {
    auto stop = [this] { return stopping(); };
    std::string pending;
    char buffer[4096];
    for (bool open = true; open;) {
        // A head may arrive in pieces, and bytes from an earlier read may already hold the next
        // one. The size limit stops the reading when no blank line comes.
        while (pending.find("\r\n\r\n") == std::string::npos && pending.size() < 65536) {
            if (!wait_for(socket, POLLIN, stop)) break;
            ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t end = pending.find("\r\n\r\n");
        // Without a full head the peer has closed, the server is stopping, reading failed or the
        // head is too long; the connection ends without a reply.
        if (end == std::string::npos) break;
        const std::string head = pending.substr(0, end + 4);
        // Bytes after the blank line stay in `pending`, so requests sent back to back are answered
        // in order.
        pending.erase(0, end + 4);
        open = answer(socket, head, stop);
    }
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

// Parses one head, records it, sends the handler's reply and returns whether the connection may
// carry another request.
bool HttpServer::answer(int socket, const std::string& head, const std::function<bool()>& stop) {
    HttpRequest request;
    request.received = std::chrono::steady_clock::now();
    // This is where the blank line's four bytes begin. For a first line of 15 bytes and the header
    // "Host: x", the header spans 17 to 24 and `end` is 24, so the loop below runs once.
    const std::size_t end = head.size() - 4;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // The target is what lies between the first and the last space: "GET /a HTTP/1.1" has them at
    // 3 and 6, which gives "/a".
    const std::size_t space1 = first.find(' '), space2 = first.rfind(' ');
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    for (std::size_t at = line_end + 2; at < end;) {
        std::size_t next = head.find("\r\n", at);
        const std::string line = head.substr(at, next - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t value = line.find_first_not_of(' ', colon + 1);
            // Names are stored in lower case for header(); when a name comes twice, the later
            // value replaces the earlier one.
            request.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
        }
        at = next + 2;
    }
    {
        // The request is recorded before the handler runs, so requests() already shows it while
        // the reply is being made. The lock is released first, which means that handlers for
        // different connections can run at the same time.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const HttpReply reply = handler_(request);
    const bool keep = !reply.close_after && !reply.stall_after && lower(request.header("connection").value_or("")) != "close";

    std::uint64_t body_length = reply.body.size();
    int file = -1;
    if (reply.file) {
        file = ::open(reply.file->c_str(), O_RDONLY | O_CLOEXEC);
        off_t size = file < 0 ? 0 : ::lseek(file, 0, SEEK_END);
        // A file of 1000 bytes with offset 300 leaves 700; an offset past the end, or a file that
        // did not open, leaves 0.
        body_length = static_cast<std::uint64_t>(size) - std::min<std::uint64_t>(reply.file_offset, size);
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    // The reply may announce a length other than that of the body it sends.
    out += "Content-Length: " + std::to_string(reply.content_length.value_or(body_length)) + "\r\n";
    out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    // The smallest limit wins: a body of 1000 bytes with close_after 400 sends 400 bytes, while
    // the header still says 1000 unless the reply sets its own length.
    std::uint64_t sent_limit = std::min({body_length, reply.close_after.value_or(body_length),
                                         reply.stall_after.value_or(body_length)});
    bool ok = send_all(socket, out.data(), out.size(), stop);
    if (ok && request.method != "HEAD") {
        if (file >= 0) {
            // sendfile reads from this offset and advances it, so it does not matter that the
            // lseek above left the file position at the end.
            off_t offset = static_cast<off_t>(reply.file_offset);
            std::uint64_t left = sent_limit;
            while (ok && left > 0) {
                if (!wait_for(socket, POLLOUT, stop)) break;
                ssize_t n = ::sendfile(socket, file, &offset, std::min<std::uint64_t>(left, 1 << 20));
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                // A return of 0 means that the file ended early. The client still expects bytes,
                // so the connection cannot be used again.
                if (n <= 0) ok = false;
                else left -= static_cast<std::uint64_t>(n);
            }
        } else if (reply.pace_block && *reply.pace_block > 0) {
            // With blocks of 1000 and a limit of 2500 this sends 1000, 1000 and 500 bytes, with a
            // pause after each.
            for (std::uint64_t at = 0; ok && at < sent_limit && !stop(); at += *reply.pace_block) {
                ok = send_all(socket, reply.body.data() + at, std::min(*reply.pace_block, sent_limit - at), stop);
                std::this_thread::sleep_for(reply.pace_pause);
            }
        } else {
            ok = send_all(socket, reply.body.data(), sent_limit, stop);
        }
    }
    if (file >= 0) ::close(file);
    // When both are set, close_after wins and nothing is held open.
    if (ok && reply.stall_after && !reply.close_after) {
        // Hold the connection open and silent until the client gives up.
        char buffer[4096];
        while (wait_for(socket, POLLIN, stop)) {
            ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
    return ok && keep;
}

// Finished threads stay in the list until the destructor, so this counts the connections accepted
// so far, not just the open ones.
std::size_t HttpServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

}  // namespace vantorel::testing
