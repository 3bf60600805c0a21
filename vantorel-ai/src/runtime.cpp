#include <dlfcn.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <cstdlib>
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

std::expected<OrtEnv*, std::string> create_environment(const OrtApi& api) {
    OrtEnv* env = nullptr;
    if (OrtStatus* status = api.CreateEnv(ORT_LOGGING_LEVEL_ERROR, "default", &env)) {
        std::string message = api.GetErrorMessage(status);
        api.ReleaseStatus(status);
        return std::unexpected(message);
    }
    if (OrtStatus* status = api.EnableTelemetryEvents(env)) api.ReleaseStatus(status);
    return env;
}

// The runtime writes a log and a session file into the temporary folder at fixed names, opened
// with truncation: it gets a private folder (0700, made by mkdtemp) as its temporary folder while
// the environment is created, and the folder goes when the process ends.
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
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // TMPDIR set to the folder until `restore`; without a folder nothing changes.
    void enter() {
        if (folder_.empty()) return;
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", folder_.c_str(), 1);
    }
    void restore() {
        if (folder_.empty()) return;
        if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    static void remove() {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }
    static inline fs::path folder_;
    std::optional<std::string> saved_;
};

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
        PrivateTempFolder temp;
        temp.enter();
        auto loaded = load_onnx_runtime(runtime_library_candidates(executable_path()));
        temp.restore();
        if (!loaded) return std::unexpected(loaded.error());
        return loaded->release();  // kept until the process ends
    }();
    return cell;
}

}  // namespace vantorel::ai
