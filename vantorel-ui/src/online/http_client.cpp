// The HTTPS client on libcurl's multi interface: the transfer is driven here in steps of at most
// 100 ms, so the cancel flag, the head time-out and the idle time-out are checked while waiting.

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "vantorel/ui/online/model_fetch.hpp"

namespace vantorel::ui::model_fetch {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStepMs = 100;

void init_curl_once() {
    static std::once_flag once;
    // Threads arriving during the first call wait until it has finished, so no handle is made
    // before the library is set up.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whole seconds are spelled out, anything else stays in milliseconds: 1000 gives "1 second", 30000
// "30 seconds" and 1500 "1500 ms".
std::string seconds_text(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
    return std::to_string(count) + " ms";
}

// 304 is not among these, so its head goes to the receiver as a final answer.
bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Owns the parser handle and frees it once, so it is used as a local and not copied. The handle
// may be null when memory runs out.
struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    // Gives nothing for a part the address lacks. The text is allocated by curl, so it is copied
    // and handed back with `curl_free`.
    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

// What one transfer knows while it runs, shared with curl's callbacks.
struct Transfer {
    // The receivers belong to the caller of `get`, which does not return before the transfer has
    // ended, so plain pointers suffice.
    const HttpClient::HeadReceiver* on_head = nullptr;
    const HttpClient::BodyReceiver* on_body = nullptr;
    CURL* easy = nullptr;
    // Set by the final head alone, not by interim answers or followed redirects. It opens the way
    // for body bytes and switches `drive` from the head time-out to the idle time-out.
    bool head_done = false;
    bool dropped = false;  // the head receiver declined the body
    bool stopped = false;  // the body receiver asked to stop
    bool location_seen = false;
    long status = 0;
    // Empty until the request can be sent, and emptied again by a redirect; `drive` starts it.
    std::optional<Clock::time_point> head_clock;
    Clock::time_point last_byte = Clock::now();
};

// Called for one header line at a time, including the status line and the blank line that closes a
// head, where the decision falls. Returning anything but the full length makes curl end the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.last_byte = Clock::now();
    std::string_view line(data, length);
    if (line.size() >= 9 && line.substr(0, 5) == "HTTP/") {
        // A new status line starts a new head, so a Location from the previous answer must not
        // count for it.
        t.location_seen = false;
    } else if (line.size() >= 9 && (line.substr(0, 9) == "Location:" || line.substr(0, 9) == "location:")) {
        t.location_seen = true;
    }
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;  // an interim answer; the real head follows
    // Without a Location there is nothing to follow, so such an answer is treated as final and
    // reaches the receiver.
    if (is_redirect(status) && t.location_seen) {
        t.head_clock.reset();  // the next hop's head is timed anew
        return length;
    }
    t.head_done = true;
    t.status = status;
    if (!(*t.on_head)(status)) {
        t.dropped = true;
        return 0;  // ends the transfer before any body byte
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t.last_byte = Clock::now();
    if (!t.head_done) return length;  // the body of an answer curl follows past
    if (!(*t.on_body)(std::span<const char>(data, length))) {
        // Curl reports a returned 0 as a write error; this flag lets `get` tell the receiver's
        // wish from a real failure.
        t.stopped = true;
        return 0;
    }
    return length;
}

}  // namespace

bool is_allowed_address(std::string_view url) {
    init_curl_once();
    CurlUrl parsed;
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return false;
    const auto scheme = parsed.part(CURLUPART_SCHEME);
    const auto host = parsed.part(CURLUPART_HOST);
    if (!scheme || !host) return false;
    if (*scheme == "https") return true;
    return *scheme == "http" && (*host == "127.0.0.1" || *host == "localhost" || *host == "[::1]");
}

// One easy handle serves all requests of a client, so it runs one transfer at a time, and a
// receiver must not call `get` on the client that is calling it. Open connections stay with the
// multi handle for later requests.
struct HttpClient::Impl {
    HttpSettings settings;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // Curl keeps a pointer to this buffer. Since the client holds `Impl` by pointer, moving the
    // client does not move it.
    char error[CURL_ERROR_SIZE] = {};

    explicit Impl(HttpSettings s) : settings(std::move(s)) {
        init_curl_once();
        multi = curl_multi_init();
        easy = curl_easy_init();
    }
    ~Impl() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }

    void set_options(const std::string& url, curl_slist* headers, Transfer& t) {
        // Clears the options of the previous request but keeps live connections. Curl copies the
        // address, but not the header list or `t`, which must live until the handle is detached.
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
        // Keeps curl from using signals for time-outs, which would disturb a program with several
        // threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects may lead to https alone, so even a local http address cannot redirect to
        // another http one.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The option function is variadic and reads a `long`, hence the casts.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    }

    // Drives the transfer to its end; a stop of our own (cancel, time-outs) as an error.
    std::optional<HttpError> drive(Transfer& t, const std::atomic<bool>* cancel) {
        curl_multi_add_handle(multi, easy);
        // Stays empty when curl ends the transfer by itself; `get` then takes the result from
        // curl's message.
        std::optional<HttpError> own;
        for (;;) {
            int running = 0;
            // Runs the callbacks. Completion is checked before the cancel flag, so a transfer that
            // has just finished is not reported as cancelled.
            if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0) break;
            if (cancel && cancel->load()) {
                own = HttpError{HttpError::Kind::Cancelled, "The download was cancelled."};
                break;
            }
            const auto now = Clock::now();
            if (!t.head_done) {
                curl_off_t pretransfer = 0;
                curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
                // Becomes positive once the connection and its handshake are done, so that time
                // falls under the connect time-out and not the head time-out.
                if (pretransfer > 0 && !t.head_clock) t.head_clock = now;
                if (t.head_clock && now - *t.head_clock > settings.head_timeout) {
                    own = HttpError{HttpError::Kind::Failed, "The server sent no answer within " +
                                                                 seconds_text(settings.head_timeout) + "."};
                    break;
                }
            } else if (now - t.last_byte > settings.idle_timeout) {
                // The same kind and text that `get` gives for a cut connection, so callers can
                // treat both alike.
                own = HttpError{HttpError::Kind::Interrupted, "The connection was interrupted."};
                break;
            }
            // Returns early when the socket has work, so the step length limits the wait and not
            // the speed.
            curl_multi_poll(multi, nullptr, 0, kStepMs, nullptr);
        }
        return own;
    }
};

HttpClient::HttpClient(HttpSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}
// Defined here because `unique_ptr` needs the complete `Impl` to destroy it.
HttpClient::~HttpClient() = default;
// A client that was moved from has no `Impl` left, so neither `settings` nor `get` may be called
// on it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

const HttpSettings& HttpClient::settings() const { return impl_->settings; }

// Blocks until the transfer ends, running the receivers on the calling thread. Any final status,
// 404 included, is a value and not an error. A head receiver that returns false gets the status
// without a body.
std::expected<long, HttpError> HttpClient::get(std::string_view url, std::span<const std::string> headers,
                                               const HeadReceiver& on_head, const BodyReceiver& on_body,
                                               const std::atomic<bool>* cancel) {
    Impl& impl = *impl_;
    if (!impl.multi || !impl.easy) return std::unexpected(HttpError{HttpError::Kind::Failed, "The HTTP client could not start."});
    const std::string address(url);
    if (!is_allowed_address(address))
        return std::unexpected(HttpError{HttpError::Kind::Refused, "Only https addresses are fetched: " + address});
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    Transfer t;
    t.on_head = &on_head;
    t.on_body = &on_body;
    t.easy = impl.easy;
    // The buffer is reused, and text from an earlier request could otherwise be reported for this
    // one.
    impl.error[0] = '\0';
    impl.set_options(address, list, t);
    std::optional<HttpError> own = impl.drive(t, cancel);

    CURLcode code = CURLE_OK;
    int left = 0;
    // The result has to be read before the handle is detached, which discards its pending message.
    while (CURLMsg* message = curl_multi_info_read(impl.multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == impl.easy) code = message->data.result;
    curl_multi_remove_handle(impl.multi, impl.easy);
    curl_slist_free_all(list);
    // The easy handle lives on, so it must not keep a pointer to the freed list.
    curl_easy_setopt(impl.easy, CURLOPT_HTTPHEADER, nullptr);

    // The order matters: a stop by `drive` leaves no result from curl, and a callback's refusal
    // shows up there as a write error, so `own`, `dropped` and `stopped` are settled before `code`
    // is looked at.
    if (own) return std::unexpected(std::move(*own));
    if (t.dropped) return t.status;
    if (t.stopped) return std::unexpected(HttpError{HttpError::Kind::Stopped, "The transfer was stopped."});
    if (code != CURLE_OK) {
        std::string text = impl.error[0] ? impl.error : curl_easy_strerror(code);
        // A loss after the head counts as an interruption, as when 600 of 1000 announced bytes
        // arrived. The same error before the head is an ordinary failure.
        const bool cut = t.head_done && (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
                                         code == CURLE_HTTP2_STREAM || code == CURLE_HTTP2);
        if (cut) return std::unexpected(HttpError{HttpError::Kind::Interrupted, "The connection was interrupted."});
        return std::unexpected(HttpError{HttpError::Kind::Failed, std::move(text)});
    }
    if (!t.head_done) return std::unexpected(HttpError{HttpError::Kind::Failed, "The server sent no answer."});
    return t.status;
}

// Collects the body in memory whatever the status, so the text of an error page is returned too.
std::expected<HttpClient::Response, HttpError> HttpClient::get_text(std::string_view url, std::size_t max_bytes,
                                                                    const std::atomic<bool>* cancel) {
    Response response;
    bool too_large = false;
    auto status = get(
        url, {}, [](long) { return true; },
        [&](std::span<const char> block) {
            // Tested before appending, so the body never exceeds the limit: at 900 of 1000 bytes,
            // a block of 200 is refused whole, while one of 100 still fits.
            if (response.body.size() + block.size() > max_bytes) {
                too_large = true;
                return false;
            }
            response.body.append(block.data(), block.size());
            return true;
        },
        cancel);
    // Checked before `status`, which in this case holds just the general error for a stopped
    // transfer.
    if (too_large)
        return std::unexpected(HttpError{HttpError::Kind::TooLarge,
                                         "The answer was longer than " + std::to_string(max_bytes) + " bytes."});
    if (!status) return std::unexpected(std::move(status.error()));
    response.status = *status;
    return response;
}

}  // namespace vantorel::ui::model_fetch
