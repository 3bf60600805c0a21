#pragma once

// Model file downloads: the program's HTTPS client, the resumable and verified download of one
// catalogue file into the models folder, and the SHA-256 of a file. Everything here blocks its
// caller; it runs on worker threads, never on the UI thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "vantorel/ui/online/model_catalog.hpp"

namespace vantorel::ui::model_fetch {

struct HttpSettings {
    std::chrono::milliseconds connect_timeout{20'000};
    // From the request being sent to the end of the response head (each redirect's anew).
    std::chrono::milliseconds head_timeout{30'000};
    // After the head, no byte for this long ends the transfer as interrupted.
    std::chrono::milliseconds idle_timeout{30'000};
    // The whole request including the body; zero for no limit.
    std::chrono::milliseconds total_timeout{0};
    long max_redirects = 10;
    std::string user_agent = "Vantorel Studio";
};

struct HttpError {
    enum class Kind : std::uint8_t {
        Refused,      // not an https address (plain http only to a loopback address)
        Failed,       // name lookup, connection, TLS, time-out: the client's own text
        Interrupted,  // the body stopped early or no byte came for the idle time
        Cancelled,    // the cancel flag was set
        Stopped,      // the body receiver asked to stop
        TooLarge,     // the body passed the size cap of `get_text`
    };
    Kind kind;
    std::string text;
};

// The HTTPS client: certificate checks on, redirects (at most `max_redirects`) to https only, error
// statuses returned as answers. Connections are kept for reuse between requests of one client.
// One client serves one thread at a time.
class HttpClient {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;

    const HttpSettings& settings() const;

    // Called once with the final status before any body byte; false drops the body unread.
    using HeadReceiver = std::function<bool(long status)>;
    // Called with each block of the body; false stops the transfer (HttpError::Kind::Stopped).
    using BodyReceiver = std::function<bool(std::span<const char> block)>;

    // GET with the extra header lines ("Range: bytes=10-"). The answer's status, also when its
    // body was dropped. The cancel flag is watched at least every 100 ms, also while waiting.
    std::expected<long, HttpError> get(std::string_view url, std::span<const std::string> headers,
                                       const HeadReceiver& on_head, const BodyReceiver& on_body,
                                       const std::atomic<bool>* cancel = nullptr);

    struct Response {
        long status = 0;
        std::string body;
    };
    // GET of a small document: the status and at most `max_bytes` of body (TooLarge beyond).
    std::expected<Response, HttpError> get_text(std::string_view url, std::size_t max_bytes,
                                                const std::atomic<bool>* cancel = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// An https address, or an http one whose host is 127.0.0.1, localhost or [::1].
bool is_allowed_address(std::string_view url);

// SHA-256 of the file's content as 64 lower-case hexadecimal digits, read in 1 MiB blocks.
std::expected<std::string, std::error_code> sha256_file(const std::filesystem::path& path);

// Checks the side file against the expected digest and renames it over the final file. A
// mismatch deletes the side file: "The file arrived damaged.". A cancel flag found set once the
// digest is known keeps the side file and installs nothing: "The download was cancelled.".
std::expected<void, std::string> verify_and_install(const std::filesystem::path& side_file,
                                                    const std::filesystem::path& final_file,
                                                    std::string_view expected,
                                                    const std::atomic<bool>* cancel = nullptr);

// The file can be fetched from the host: its digest has the 64-digit lower-case form the download
// requires, and it has an address (its own url, or the host and its repository).
bool can_download(const model_catalog::ModelFile& file, std::string_view host);

// The address of the file: its own url, else host "/" repo "/resolve/main/" path.
std::string file_address(const model_catalog::ModelFile& file, std::string_view host);

using Progress = std::function<void(std::uint64_t bytes_held)>;

// Brings the file into the models folder from this build's model host: resumes "<file>.part",
// tries four times with pauses of 1.5, 3 and 4.5 s, and installs it only when its SHA-256 matches.
// The error is a sentence for the user.
std::expected<void, std::string> download_file(HttpClient& client, const std::filesystem::path& models_dir,
                                               const model_catalog::ModelFile& file,
                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                               const Progress& on_progress);

// The same from the given model host.
std::expected<void, std::string> download_file_from(std::string_view host, HttpClient& client,
                                                    const std::filesystem::path& models_dir,
                                                    const model_catalog::ModelFile& file,
                                                    const std::shared_ptr<std::atomic<bool>>& cancel,
                                                    const Progress& on_progress);

}  // namespace vantorel::ui::model_fetch
