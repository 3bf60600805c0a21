#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "onnx_api.hpp"

namespace fs = std::filesystem;

namespace vantorel::ai {

namespace {

constexpr std::array<std::string_view, 5> kLibraryNames{
    "libonnxruntime.dylib", "libonnxruntime.1.31.1.dylib", "libonnxruntime.so", "libonnxruntime.so.1.31.1",
    "onnxruntime.dll"};
constexpr std::array<std::string_view, 3> kBareNames{"libonnxruntime.dylib", "libonnxruntime.so", "onnxruntime.dll"};

// Libraries of this minor version or older are refused.
constexpr unsigned kOldestRefusedMinor = 16;

struct LoadedLibrary {
    const OrtApi* api = nullptr;
    std::string version;
    fs::path file;
};

bool is_bare_name(const fs::path& candidate) {
    return !candidate.empty() && !candidate.has_parent_path() && candidate.has_filename() &&
           candidate != "." && candidate != "..";
}

std::string loader_error(std::string_view fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

// The file the loader actually opened for the object holding `symbol`.
fs::path loaded_file(void* symbol, const fs::path& candidate) {
    Dl_info info{};
    if (dladdr(symbol, &info) != 0 && info.dli_fname && *info.dli_fname) return info.dli_fname;
    return candidate;
}

struct Refusal {
    bool opened = false;  // the loader opened the file, but it is not a usable runtime
    std::string why;
};

// Opens one library and takes its function table; refused libraries are closed again.
std::expected<LoadedLibrary, Refusal> open_library(const fs::path& candidate) {
    dlerror();
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(Refusal{false, loader_error(candidate.string() + ": cannot be opened")});

    auto refuse = [&](std::string why) -> std::expected<LoadedLibrary, Refusal> {
        dlclose(handle);
        return std::unexpected(Refusal{true, candidate.string() + ": " + why});
    };
    void* entry = dlsym(handle, "OrtGetApiBase");
    if (!entry) return refuse("it has no OrtGetApiBase entry");
    auto get_api_base = reinterpret_cast<const OrtApiBase* (*)()>(entry);
    const OrtApiBase* base = get_api_base();
    if (!base || !base->GetVersionString || !base->GetApi) return refuse("it gives no API table");
    const char* version_text = base->GetVersionString();
    std::string version = version_text ? version_text : "";
    auto minor = onnx_minor_version(version);
    if (!minor) return refuse("its version text \"" + version + "\" is not understood");
    if (*minor <= kOldestRefusedMinor) return refuse("version " + version + " is too old");
    const OrtApi* api = base->GetApi(ORT_API_VERSION);
    if (!api) return refuse("version " + version + " does not offer API version " + std::to_string(ORT_API_VERSION));
    return LoadedLibrary{api, std::move(version), loaded_file(entry, candidate)};
}

// The private folder's path for the signal handler, which may not allocate.
char g_private_folder[PATH_MAX] = {};
struct sigaction g_previous_action[2] = {};
constexpr int kCleanedSignals[2] = {SIGTERM, SIGINT};

// The entries of the open folder `dir` (and of its folders, a few levels deep), with system
// calls only, as a signal handler may.
void remove_entries(int dir, int depth) {
    struct Entry64 {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const Entry64*>(buffer + at);
            at += entry->reclen;
            const char* name = entry->name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (entry->type == DT_DIR && depth < 4) {
                const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    remove_entries(sub, depth + 1);
                    ::close(sub);
                }
                ::unlinkat(dir, name, AT_REMOVEDIR);
            } else {
                ::unlinkat(dir, name, 0);
            }
        }
    }
}

// SIGTERM or SIGINT: the private folder goes, then the signal takes its earlier course.
void remove_on_signal(int signal) {
    const int saved_errno = errno;
    if (g_private_folder[0] != 0) {
        const int dir = ::open(g_private_folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir >= 0) {
            remove_entries(dir, 0);
            ::close(dir);
        }
        ::rmdir(g_private_folder);
    }
    for (int i = 0; i < 2; ++i)
        if (kCleanedSignals[i] == signal) ::sigaction(signal, &g_previous_action[i], nullptr);
    ::raise(signal);  // delivered once this handler returns
    errno = saved_errno;
}

// Signals that end the process by default remove the folder first; an ignored signal stays ignored.
void remove_on_ending_signals(const fs::path& folder) {
    if (folder.native().size() >= sizeof g_private_folder) return;
    std::memcpy(g_private_folder, folder.c_str(), folder.native().size() + 1);
    for (int i = 0; i < 2; ++i) {
        struct sigaction previous {};
        if (::sigaction(kCleanedSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        g_previous_action[i] = previous;
        struct sigaction action {};
        action.sa_handler = remove_on_signal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kCleanedSignals[i], &action, nullptr);
    }
}

// While the environment is created the runtime writes a log and a session file into the
// temporary folder at fixed names, opened with truncation, and its telemetry keeps a device id and
// an event store in the cache folder: it gets a private folder (0700, made by mkdtemp) as both,
// and is told to keep no telemetry at all. The folder goes when the process ends, also by SIGTERM
// or SIGINT.
class PrivateTempFolder {
public:
    PrivateTempFolder() {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) return;
        std::string pattern = (base / "vantorel-ort-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        folder_ = pattern;
        std::atexit([] { remove(); });
        remove_on_ending_signals(folder_);
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The variables set until `restore`; without a folder only the telemetry switch.
    void enter() {
        for (Variable& v : saved_) {
            const char* old = std::getenv(v.name);
            v.value = old ? std::optional<std::string>(old) : std::nullopt;
            v.changed = false;
            const bool private_folder = std::string_view(v.name) != kTelemetrySwitch;
            if (private_folder && folder_.empty()) continue;
            setenv(v.name, private_folder ? folder_.c_str() : "1", 1);
            v.changed = true;
        }
    }
    void restore() {
        for (Variable& v : saved_) {
            if (!v.changed) continue;
            if (v.value) setenv(v.name, v.value->c_str(), 1);
            else unsetenv(v.name);
        }
    }

private:
    static constexpr const char* kTelemetrySwitch = "ORT_DISABLE_TELEMETRY";
    struct Variable {
        const char* name;
        std::optional<std::string> value;
        bool changed = false;
    };

    static void remove() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    static inline fs::path folder_;
    std::array<Variable, 3> saved_{{{"TMPDIR", {}}, {"XDG_CACHE_HOME", {}}, {kTelemetrySwitch, {}}}};
};

// The environment, made while the process-wide private folder stands in for the temporary and
// cache folders, with telemetry switched off.
std::expected<OrtEnv*, std::string> create_environment(const OrtApi& api) {
    static std::mutex creating;
    static PrivateTempFolder temp;  // made by the first environment, kept until the process ends
    const std::lock_guard lock(creating);
    OrtEnv* env = nullptr;
    temp.enter();
    OrtStatus* failed = api.CreateEnv(ORT_LOGGING_LEVEL_ERROR, "default", &env);
    temp.restore();
    if (failed) {
        std::string message = api.GetErrorMessage(failed);
        api.ReleaseStatus(failed);
        return std::unexpected(message);
    }
    if (OrtStatus* status = api.DisableTelemetryEvents(env)) api.ReleaseStatus(status);
    return env;
}

}  // namespace

OnnxRuntime::~OnnxRuntime() {
    if (env_) static_cast<const OrtApi*>(api_)->ReleaseEnv(static_cast<OrtEnv*>(env_));
}

std::optional<unsigned> onnx_minor_version(std::string_view version) {
    auto dot = version.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const char* first = version.data() + dot + 1;
    const char* last = version.data() + version.size();
    unsigned minor = 0;
    auto [end, ec] = std::from_chars(first, last, minor);
    if (ec != std::errc{} || end == first) return std::nullopt;
    return minor;
}

std::optional<fs::path> executable_path() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) return std::nullopt;
    return self;
}

std::vector<fs::path> runtime_library_candidates(const std::optional<fs::path>& executable) {
    std::vector<fs::path> candidates;
    if (executable && executable->is_absolute() && executable->has_parent_path()) {
        fs::path folder = executable->parent_path();
        for (const fs::path& base : {folder / "../Frameworks", folder, folder / "lib"})
            for (std::string_view name : kLibraryNames) candidates.push_back(base / name);
    }
    for (std::string_view name : kBareNames) candidates.emplace_back(name);
    return candidates;
}

std::expected<std::unique_ptr<OnnxRuntime>, AiError> load_onnx_runtime(std::span<const fs::path> candidates) {
    std::optional<LoadedLibrary> library;  // once loaded, later candidates only retry the environment
    std::string refused;                   // the last library that was found but could not be used
    std::string env_failure;               // the last environment that could not be made

    for (const fs::path& candidate : candidates) {
        bool bare = is_bare_name(candidate);
        if (!bare && !candidate.is_absolute()) continue;
        if (!bare) {
            std::error_code ec;
            if (!fs::exists(candidate, ec)) continue;
        }
        if (!library) {
            auto opened = open_library(candidate);
            if (!opened) {
                // A bare name that the system loader does not find is no finding.
                if (!bare || opened.error().opened) refused = opened.error().why;
                continue;
            }
            library = std::move(*opened);
        }
        auto env = create_environment(*library->api);
        if (!env) {
            env_failure = env.error();
            continue;
        }
        return OnnxRuntimeAccess::make(library->api, *env, library->version, library->file);
    }

    if (!env_failure.empty())
        return std::unexpected(AiError::runtime("the ONNX Runtime environment could not be created: " + env_failure));
    if (!refused.empty())
        return std::unexpected(AiError::runtime("the ONNX Runtime library could not be loaded: " + refused));
    return std::unexpected(AiError::runtime("the ONNX Runtime library could not be loaded"));
}

std::expected<const OnnxRuntime*, AiError> init_onnx_runtime() {
    // A function-local static: one caller runs the search, concurrent callers wait for it.
    static const std::expected<const OnnxRuntime*, AiError> cell =
        []() -> std::expected<const OnnxRuntime*, AiError> {
        auto loaded = load_onnx_runtime(runtime_library_candidates(executable_path()));
        if (!loaded) return std::unexpected(loaded.error());
        return loaded->release();  // kept until the process ends
    }();
    return cell;
}

}  // namespace vantorel::ai
