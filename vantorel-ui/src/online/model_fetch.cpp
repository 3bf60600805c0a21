/*
 * Downloads a model file over HTTP into a ".part" side file, checks its SHA-256 and renames it to
 * its final name, so an unfinished file does not appear under that name. Each round of the retry
 * loop measures the side file, asks the server for the rest, and verifies once the transfer
 * reports no failure. Cancellation, a full disk and a refused address end the download at once,
 * while other failures are retried after a growing pause. A cancel flag shared with the caller is
 * tested between blocks, during pauses and before the rename.
 */
#include "vantorel/ui/online/model_fetch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <openssl/evp.h>

namespace vantorel::ui::model_fetch {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBlock = 1 << 20;
// Three retries after the first attempt make four attempts at most.
constexpr int kMaxRetries = 3;
// The pauses are 15, 30 and 45 steps, that is 1.5, 3 and 4.5 seconds.
constexpr int kPauseSteps = 15;  // of 100 ms, times the retry count
constexpr auto kPauseStep = std::chrono::milliseconds(100);
constexpr auto kCancelPoll = std::chrono::milliseconds(5);

constexpr std::string_view kCancelled = "The download was cancelled.";
constexpr std::string_view kDiskFull = "The disk is full. Make some room and try again.";
constexpr std::string_view kInterrupted = "The connection was interrupted.";
constexpr std::string_view kUnknownDigest = "This model cannot be downloaded in this build: its checksum is not known.";

// The outcome of one failed attempt.
struct Cancelled {};
struct DiskFull {};
// The one outcome that download_file_from retries; its text ends up in brackets in the final
// error.
struct Message {
    std::string text;
};
// The client would not ask this address at all: a fault of the address, not of the network.
struct Refused {
    std::string text;
};
using FetchError = std::variant<Cancelled, DiskFull, Message, Refused>;

// A used-up quota counts as a full disk: in both cases the user has to make room, and retrying
// would not help.
FetchError from_io(const std::error_code& ec) {
    if (ec == std::errc::no_space_on_device || ec.value() == ENOSPC || ec.value() == EDQUOT) return DiskFull{};
    return Message{ec.message()};
}

// Must be called right after the failing call, before anything else can change errno.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Lowercase only, because verify_and_install compares the text exactly with the lowercase output
// of sha256_file.
bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A null pointer means that the download cannot be cancelled.
bool cancelled(const std::shared_ptr<std::atomic<bool>>& cancel) { return cancel && cancel->load(); }

// A file descriptor closed when the owner goes away.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Two owners of one descriptor would close it twice, and the second close could hit an
    // unrelated file that got the same number.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Writes all bytes, repeating writes a signal interrupted; a write that takes no byte fails.
std::error_code write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // Without this a write that takes nothing would loop forever.
        if (n == 0) return std::make_error_code(std::errc::io_error);
        // A write may take only part of the block, so the loop goes on with what is left.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// A side file that is missing or cannot be measured counts as empty, which makes the download
// start from the beginning.
std::uint64_t side_file_length(const fs::path& side) {
    std::error_code ec;
    const std::uintmax_t length = fs::file_size(side, ec);
    return ec ? 0 : static_cast<std::uint64_t>(length);
}

// One attempt: request from the resume point and stream the body into the side file.
std::optional<FetchError> transfer(HttpClient& client, const std::string& address, const fs::path& side,
                                   std::uint64_t resume, std::uint64_t size,
                                   const std::shared_ptr<std::atomic<bool>>& cancel, const Progress& on_progress) {
    std::vector<std::string> headers;
    // With 1000 bytes held this asks for "bytes=1000-", since offsets count from zero and byte
    // 1000 is the next one needed.
    if (resume > 0) headers.push_back("Range: bytes=" + std::to_string(resume) + "-");
    std::optional<FetchError> failure;
    std::optional<Fd> out;
    std::uint64_t held = 0;
    bool complete = false;

    // Opens the side file only once the status is known, so an error answer leaves the bytes from
    // earlier attempts untouched.
    auto on_head = [&](long status) {
        if (status < 200 || status > 299) {
            failure = Message{"The server answered " + std::to_string(status) + "."};
            return false;
        }
        // A success other than 206 carries the file from its first byte. Appending it to the held
        // part would spoil the file, so `resume` goes to 0 and the open below truncates.
        if (resume > 0 && status != 206) resume = 0;  // the whole file comes again
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resume > 0 ? O_APPEND : O_TRUNC);
        out.emplace(::open(side.c_str(), flags, 0644));
        if (out->fd < 0) {
            failure = from_io(last_error());
            return false;
        }
        // Progress counts the resumed bytes too, so it goes on from where the last attempt ended.
        held = resume;
        return true;
    };
    // Writes through `out`, which on_head must have opened. A false return stops the transfer, and
    // `failure` or `complete` keeps the reason.
    auto on_body = [&](std::span<const char> block) {
        if (cancelled(cancel)) {
            failure = Cancelled{};
            return false;
        }
        if (std::error_code ec = write_all(out->fd, block)) {
            failure = from_io(ec);
            return false;
        }
        held += block.size();
        if (on_progress) on_progress(held);
        if (held > size) {
            complete = true;  // too long: the digest decides
            return false;
        }
        return true;
    };
    auto answer = client.get(address, headers, on_head, on_body, cancel.get());
    if (out && out->fd >= 0) {
        // Closed by hand because an error in writing may surface only at close, which the
        // destructor would swallow. Setting the member to -1 first keeps the destructor from
        // closing it again.
        const int fd = out->fd;
        out->fd = -1;
        if (::close(fd) != 0 && !failure && answer) failure = from_io(last_error());
    }
    // The order matters: when a callback stopped the transfer, its own reason or the "too long"
    // mark goes before whatever the client reports about the stop.
    if (failure) return failure;
    if (complete) return std::nullopt;
    if (!answer) {
        switch (answer.error().kind) {
            case HttpError::Kind::Cancelled: return Cancelled{};
            case HttpError::Kind::Refused: return Refused{answer.error().text};
            case HttpError::Kind::Interrupted: return Message{std::string(kInterrupted)};
            default: return Message{answer.error().text};
        }
    }
    // A body that ends early without a client error is still unfinished. The side file stays, so
    // the next attempt resumes from it.
    if (held < size) return Message{std::string(kInterrupted)};
    return std::nullopt;
}

// The retry pause: `steps` of 100 ms, the cancel flag tested throughout.
bool pause_unless_cancelled(int steps, const std::shared_ptr<std::atomic<bool>>& cancel) {
    for (int step = 0; step < steps; ++step) {
        const auto end = std::chrono::steady_clock::now() + kPauseStep;
        while (std::chrono::steady_clock::now() < end) {
            if (cancelled(cancel)) return false;
            std::this_thread::sleep_for(kCancelPoll);
        }
    }
    return !cancelled(cancel);
}

}  // namespace

// Reads the file in blocks of 1 MiB, so memory use does not grow with its size, and returns 64
// lowercase hex digits.
std::expected<std::string, std::error_code> sha256_file(const fs::path& path) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return std::unexpected(last_error());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    std::vector<char> block(kHashBlock);
    for (;;) {
        const ssize_t n = ::read(in.fd, block.data(), block.size());
        if (n < 0) {
            // A read interrupted by a signal took no data and is simply repeated.
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives 'a' and then '7'.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// The side file is left in place when reading it, a cancel or the rename fails, and removed when
// the digest differs. `expected` must be lowercase hex.
std::expected<void, std::string> verify_and_install(const fs::path& side_file, const fs::path& final_file,
                                                    std::string_view expected, const std::atomic<bool>* cancel) {
    auto digest = sha256_file(side_file);
    if (!digest) return std::unexpected(digest.error().message());
    if (*digest != expected) {
        std::error_code ignored;
        // The damaged bytes must go, or the next attempt would find a full side file, skip the
        // transfer and fail on the same digest again.
        fs::remove(side_file, ignored);
        return std::unexpected(std::string("The file arrived damaged."));
    }
    // Hashing a large file takes a while: a pack removed meanwhile must not come back installed.
    if (cancel && cancel->load()) return std::unexpected(std::string(kCancelled));
    std::error_code ec;
    // Both paths lie in the models folder when called from download_file_from, so the rename
    // replaces an older file in one step without copying.
    fs::rename(side_file, final_file, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

// Tells beforehand whether file_address can form an address and whether the result could be
// verified. A file's own url is enough without a host; otherwise host and repo are both needed.
bool can_download(const model_catalog::ModelFile& file, std::string_view host) {
    if (!is_digest(file.sha256)) return false;
    if (file.url && !file.url->empty()) return true;
    return !host.empty() && !file.repo.empty();
}

// A url of the file's own wins over the host. Otherwise the repository path is used, not the local
// name: depth-small.onnx is fetched as /resolve/main/onnx/model_fp16.onnx below its repo.
std::string file_address(const model_catalog::ModelFile& file, std::string_view host) {
    if (file.url) return std::string(*file.url);
    std::string address(host);
    address += '/';
    address += file.repo;
    address += "/resolve/main/";
    address += file.path;
    return address;
}

std::expected<void, std::string> download_file(HttpClient& client, const fs::path& models_dir,
                                               const model_catalog::ModelFile& file,
                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                               const Progress& on_progress) {
    return download_file_from(model_catalog::model_host(), client, models_dir, file, cancel, on_progress);
}

std::expected<void, std::string> download_file_from(std::string_view host, HttpClient& client,
                                                    const fs::path& models_dir, const model_catalog::ModelFile& file,
                                                    const std::shared_ptr<std::atomic<bool>>& cancel,
                                                    const Progress& on_progress) {
    // Without a known digest nothing could prove the bytes right: never fetched.
    if (!is_digest(file.sha256)) return std::unexpected(std::string(kUnknownDigest));
    std::error_code ec;
    fs::create_directories(models_dir, ec);
    if (ec) return std::unexpected("The models folder could not be made: " + ec.message());
    const fs::path side = models_dir / (std::string(file.file) + ".part");
    const fs::path final_file = models_dir / file.file;
    const std::string address = file_address(file, host);

    for (int retries = 0;; ++retries) {
        // Measured afresh in each round, because the last attempt may have added bytes, truncated
        // the file or removed it.
        std::uint64_t resume = side_file_length(side);
        // More bytes than the file has cannot be a valid beginning of it, so the download starts
        // over.
        if (resume > file.size) {
            std::error_code ignored;
            fs::remove(side, ignored);
            resume = 0;
        }
        std::optional<FetchError> failure;
        // A side file of exactly the right length skips the network and goes straight to the
        // digest, for instance after a stop between transfer and rename.
        if (resume < file.size) {
            if (cancelled(cancel)) return std::unexpected(std::string(kCancelled));
            failure = transfer(client, address, side, resume, file.size, cancel, on_progress);
        }
        if (!failure) {
            auto installed = verify_and_install(side, final_file, file.sha256, cancel.get());
            if (installed) return {};
            // A cancel during hashing comes back as a plain text; testing the flag keeps it from
            // being retried as a network fault.
            if (cancelled(cancel)) return std::unexpected(std::string(kCancelled));
            failure = Message{installed.error()};
        }
        if (std::holds_alternative<Cancelled>(*failure)) return std::unexpected(std::string(kCancelled));
        if (std::holds_alternative<DiskFull>(*failure)) return std::unexpected(std::string(kDiskFull));
        if (const auto* refused = std::get_if<Refused>(&*failure)) return std::unexpected(refused->text);
        // The other three alternatives have returned above. A new alternative of FetchError needs
        // its own branch before this line, or std::get throws.
        const std::string& text = std::get<Message>(*failure).text;
        if (retries >= kMaxRetries)
            return std::unexpected(
                "The model could not be downloaded. Check the internet connection and try again. (" + text + ")");
        if (!pause_unless_cancelled((retries + 1) * kPauseSteps, cancel))
            return std::unexpected(std::string(kCancelled));
    }
}

}  // namespace vantorel::ui::model_fetch
