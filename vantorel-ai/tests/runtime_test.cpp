/*
 * Checks how the ONNX Runtime library is found, loaded, refused and shared within the process, and
 * that it leaves no files behind. load_onnx_runtime tries a list of candidate paths in order and
 * gives the first usable library or an error; init_onnx_runtime gives one answer to all callers,
 * which AiContext then carries. Tests that need the real library skip when the cached copy is
 * absent, and fake libraries bring about the refusals. The last test starts this same program
 * again as a child, because that process has to die from a signal.
 */
#include "vantorel/ai/runtime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include "onnx_api.hpp"
#include "runtime_required.hpp"
#include "test_scopes.hpp"
#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace fs = std::filesystem;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::OnnxRuntimeAccess;

// ONNX Runtime itself keeps a few bytes allocated until the process ends; LeakSanitizer (in the
// sanitizer build of these tests) is told to leave that library alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace {

const fs::path kCachedLibrary = fs::path(VANTOREL_ORT_LIBRARY_DIR) / "libonnxruntime.so";

// A link to the library counts too, since the check follows links; a missing file gives false, not
// an exception.
bool cached_library_present() { return fs::is_regular_file(kCachedLibrary); }

using vantorel::testing::InFolder;

using vantorel::testing::tree;

// Resolves links and dots in both paths before comparing them as text. The added slash keeps a
// neighbour with a longer name out: /tmp/ab/x does not lie in /tmp/a, although the text starts the
// same.
bool lies_in(const fs::path& file, const fs::path& folder) {
    auto file_text = fs::weakly_canonical(file).string();
    auto folder_text = fs::weakly_canonical(folder).string() + "/";
    return file_text.starts_with(folder_text);
}

}  // namespace

TEST(RuntimeLibraryCandidates, BesideTheExecutableThenBareNames) {
    auto candidates = vantorel::ai::runtime_library_candidates(fs::path("/opt/vantorel/bin/vantorel-native"));
    std::vector<fs::path> expected;
    // The order is part of the contract: all five names are tried in one folder before the next
    // folder, 15 paths in all, and the three bare names come last. Paths compare by their parts,
    // so the ".." must stay unresolved.
    for (std::string base : {"/opt/vantorel/bin/../Frameworks/", "/opt/vantorel/bin/", "/opt/vantorel/bin/lib/"})
        for (std::string name : {"libonnxruntime.dylib", "libonnxruntime.1.31.1.dylib", "libonnxruntime.so",
                                 "libonnxruntime.so.1.31.1", "onnxruntime.dll"})
            expected.emplace_back(base + name);
    for (std::string name : {"libonnxruntime.dylib", "libonnxruntime.so", "onnxruntime.dll"}) expected.emplace_back(name);
    EXPECT_EQ(candidates, expected);
}

TEST(RuntimeLibraryCandidates, WithoutAnAbsoluteExecutableOnlyBareNames) {
    std::vector<fs::path> bare{"libonnxruntime.dylib", "libonnxruntime.so", "onnxruntime.dll"};
    EXPECT_EQ(vantorel::ai::runtime_library_candidates(std::nullopt), bare);
    // A relative executable path counts as none, because folders derived from it would depend on
    // the current folder.
    EXPECT_EQ(vantorel::ai::runtime_library_candidates(fs::path("bin/vantorel-native")), bare);
}

TEST(OnnxMinorVersion, ReadsTheNumberAfterTheFirstPoint) {
    struct Case {
        std::string_view text;
        std::optional<unsigned> minor;
    };
    // The number ends at the first character that is not a digit, so 1.31.1-dev gives 31. Without
    // a point, or without a digit right after it, there is no minor version.
    const Case cases[] = {
        {"1.29.0", 29u}, {"1.16.3", 16u}, {"1.17", 17u}, {"1.31.1-dev", 31u},
        {"2", std::nullopt}, {"1.", std::nullopt}, {"1.x", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vantorel::ai::onnx_minor_version(c.text), c.minor) << c.text;
}

TEST(LoadOnnxRuntime, CreatesAnEnvironmentWithTheCachedLibrary) {
    if (!cached_library_present()) GTEST_SKIP() << "no ONNX Runtime library at " << kCachedLibrary << " (scripts/setup)";
    // The first path does not exist, so success also shows that the search goes on after a miss.
    std::vector<fs::path> candidates{"/nonexistent/vantorel/libonnxruntime.so", kCachedLibrary};
    auto runtime = vantorel::ai::load_onnx_runtime(candidates);
    ASSERT_TRUE(runtime.has_value()) << runtime.error().message();
    // Compares the files themselves, not the spelling of their paths.
    EXPECT_TRUE(fs::equivalent((*runtime)->library_path(), kCachedLibrary));
    auto minor = vantorel::ai::onnx_minor_version((*runtime)->version());
    ASSERT_TRUE(minor.has_value()) << (*runtime)->version();
    // 1.16 is refused as too old, as the fake library of version 1.16.3 shows below.
    EXPECT_GT(*minor, 16u);

    // The environment and the function table are live: session options can be made with them.
    const OrtApi& api = OnnxRuntimeAccess::api(**runtime);
    EXPECT_NE(OnnxRuntimeAccess::env(**runtime), nullptr);
    OrtSessionOptions* options = nullptr;
    // Calls of the C API return a null status on success. The options belong to the caller and
    // have to be released.
    ASSERT_EQ(api.CreateSessionOptions(&options), nullptr);
    EXPECT_EQ(api.SetIntraOpNumThreads(options, 4), nullptr);
    api.ReleaseSessionOptions(options);
}

TEST(LoadOnnxRuntime, FindsTheLibraryInLibBesideTheExecutable) {
    if (!cached_library_present()) GTEST_SKIP() << "no ONNX Runtime library at " << kCachedLibrary << " (scripts/setup)";
    vantorel::testing::TempDir dir;
    fs::create_directories(dir / "bin/lib");
    // A copy, not a link: the loader would take a link to an already loaded file for that file.
    fs::copy_file(kCachedLibrary, dir / "bin/lib/libonnxruntime.so");
    // The executable itself is never created; only its folder matters for the candidates.
    auto runtime = vantorel::ai::load_onnx_runtime(
        vantorel::ai::runtime_library_candidates(dir / "bin/vantorel-native"));
    ASSERT_TRUE(runtime.has_value()) << runtime.error().message();
    EXPECT_EQ((*runtime)->library_path(), dir / "bin/lib/libonnxruntime.so");
}

TEST(LoadOnnxRuntime, PassesOverRefusedLibrariesToTheNextCandidate) {
    if (!cached_library_present()) GTEST_SKIP() << "no ONNX Runtime library at " << kCachedLibrary << " (scripts/setup)";
    // Both fakes exist but are refused, one for its version and one for its missing entry point.
    // Neither may end the search.
    std::vector<fs::path> candidates{VANTOREL_FAKE_ORT_OLD, VANTOREL_FAKE_ORT_NOENTRY, kCachedLibrary};
    auto runtime = vantorel::ai::load_onnx_runtime(candidates);
    ASSERT_TRUE(runtime.has_value()) << runtime.error().message();
    EXPECT_TRUE(fs::equivalent((*runtime)->library_path(), kCachedLibrary));
}

TEST(LoadOnnxRuntime, AWrongPathFailsCleanlyAsARuntimeError) {
    std::vector<fs::path> candidates{"/nonexistent/vantorel/libonnxruntime.so"};
    auto runtime = vantorel::ai::load_onnx_runtime(candidates);
    ASSERT_FALSE(runtime.has_value());
    EXPECT_EQ(runtime.error().kind(), AiError::Kind::Runtime);
    // Nothing was found, so the message ends without a cause. An empty list must give the very
    // same error.
    EXPECT_EQ(runtime.error().message(), "onnx runtime error: the ONNX Runtime library could not be loaded");

    EXPECT_EQ(vantorel::ai::load_onnx_runtime({}).error(), runtime.error());
}

TEST(LoadOnnxRuntime, SaysWhyAFoundLibraryCannotBeUsed) {
    vantorel::testing::TempDir dir;
    fs::path not_a_library = dir / "libonnxruntime.so";
    // The stream is a temporary, so the text is written and the file closed before the library is
    // tried.
    std::ofstream(not_a_library) << "not a shared library\n";

    struct Case {
        fs::path library;
        std::string cause;
    };
    // Each library fails at a later step than the one before: opening the file, finding the entry
    // point, checking the version, and asking for the API table. The last expected text takes its
    // number from the header that this test is built with.
    const Case cases[] = {
        {not_a_library, not_a_library.string()},
        {VANTOREL_FAKE_ORT_NOENTRY, "it has no OrtGetApiBase entry"},
        {VANTOREL_FAKE_ORT_OLD, "version 1.16.3 is too old"},
        {VANTOREL_FAKE_ORT_NOAPI, "version 1.20.0 does not offer API version " + std::to_string(ORT_API_VERSION)},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> candidates{c.library};
        auto runtime = vantorel::ai::load_onnx_runtime(candidates);
        ASSERT_FALSE(runtime.has_value()) << c.library;
        EXPECT_EQ(runtime.error().kind(), AiError::Kind::Runtime);
        EXPECT_TRUE(runtime.error().message().starts_with("onnx runtime error: the ONNX Runtime library could not be loaded: "))
            << runtime.error().message();
        EXPECT_NE(runtime.error().message().find(c.cause), std::string::npos) << runtime.error().message();
    }
}

TEST(LoadOnnxRuntime, NeverLoadsALibraryFromTheCurrentFolder) {
    if (!cached_library_present()) GTEST_SKIP() << "no ONNX Runtime library at " << kCachedLibrary << " (scripts/setup)";
    vantorel::testing::TempDir dir;
    fs::create_directories(dir / "node_modules");
    // The links lead to a working library, so opening any of these paths would succeed; a failure
    // therefore means that the path was refused.
    fs::create_symlink(kCachedLibrary, dir / "libonnxruntime.so");
    fs::create_symlink(kCachedLibrary, dir / "node_modules/libonnxruntime.so");
    InFolder in_photos(dir.path());

    // The third path leaves the current folder and comes back into it by name, so a leading ".."
    // must be refused as well.
    std::vector<fs::path> relative{"node_modules/libonnxruntime.so", "./libonnxruntime.so", "../" + dir.path().filename().string() + "/libonnxruntime.so"};
    auto refused = vantorel::ai::load_onnx_runtime(relative);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "onnx runtime error: the ONNX Runtime library could not be loaded");

    // A bare name goes to the system loader, which does not search the current folder.
    std::vector<fs::path> bare{"libonnxruntime.so"};
    auto loaded = vantorel::ai::load_onnx_runtime(bare);
    // Both outcomes are allowed, since it depends on the system whether the library is installed.
    // Only a library from the current folder is wrong.
    if (loaded)
        EXPECT_FALSE(lies_in((*loaded)->library_path(), dir.path())) << (*loaded)->library_path();
    else
        EXPECT_EQ(loaded.error().kind(), AiError::Kind::Runtime);
}

TEST(InitOnnxRuntime, SearchesOnceAndGivesEveryCallerTheSameAnswer) {
    std::vector<std::future<std::expected<const vantorel::ai::OnnxRuntime*, AiError>>> calls;
    // The async policy starts a thread for each call; with the default policy a call could wait
    // until get() and never compete with the others.
    for (int i = 0; i < 4; ++i) calls.push_back(std::async(std::launch::async, [] { return vantorel::ai::init_onnx_runtime(); }));
    auto first = vantorel::ai::init_onnx_runtime();
    // On success this compares pointers, so all callers must share one runtime object, not merely
    // equal ones.
    for (auto& call : calls) EXPECT_EQ(call.get(), first);
    EXPECT_EQ(vantorel::ai::init_onnx_runtime(), first);

    AiContext context = AiContext::with_runtime("some/models");
    EXPECT_EQ(context.models_dir, fs::path("some/models"));
    EXPECT_EQ(context.runtime_ready, first.has_value());
    // The context carries the problem as text, and runtime_error() must give an error equal to the
    // one from the search.
    if (!first) {
        EXPECT_EQ(context.runtime_problem, first.error().text());
        EXPECT_EQ(context.runtime_error(), first.error());
    }
}

// The runtime's telemetry keeps a device id and a database of queued events in the user's cache
// folder, and its log and session files in the temporary folder: none of them is written, or
// only into the private folder, and telemetry is off.
TEST(LoadOnnxRuntime, WritesNoTelemetryAndNothingOutsideItsPrivateFolder) {
    if (!cached_library_present()) GTEST_SKIP() << "no ONNX Runtime library at " << kCachedLibrary << " (scripts/setup)";
    vantorel::testing::TempDir dir;
    for (const char* folder : {"home", "cache", "tmp"}) fs::create_directories(dir / folder);
    EnvironmentVariable home("HOME", (dir / "home").string());
    EnvironmentVariable cache("XDG_CACHE_HOME", (dir / "cache").string());
    EnvironmentVariable temp("TMPDIR", (dir / "tmp").string());
    // Unset, so that telemetry has to be turned off by the loading itself and not by the
    // surroundings of the test.
    EnvironmentVariable telemetry("ORT_DISABLE_TELEMETRY", std::nullopt);
    std::vector<fs::path> candidates{kCachedLibrary};
    auto runtime = vantorel::ai::load_onnx_runtime(candidates);
    ASSERT_TRUE(runtime.has_value()) << runtime.error().message();
    EXPECT_EQ(tree(dir / "home"), std::vector<std::string>{});
    EXPECT_EQ(tree(dir / "cache"), std::vector<std::string>{});
    // An empty folder passes too; whatever is there must be in the private folder and must not be
    // a telemetry file.
    for (const std::string& entry : tree(dir / "tmp")) {
        EXPECT_TRUE(entry.starts_with("vantorel-ort-")) << entry;
        for (const char* telemetry_file : {"deviceid", "onnxruntime.db", ".ses", "mat-debug"})
            EXPECT_EQ(entry.find(telemetry_file), std::string::npos) << entry;
    }
    // The three variables must read as the test left them, so any change made for the load has to
    // be undone by its end.
    EXPECT_EQ(std::getenv("XDG_CACHE_HOME"), (dir / "cache").string());
    EXPECT_EQ(std::getenv("TMPDIR"), (dir / "tmp").string());
    EXPECT_EQ(std::getenv("ORT_DISABLE_TELEMETRY"), nullptr);
}

// Marks the child process: when this variable is set, the test below plays the child instead of
// the parent.
constexpr const char* kSignalChild = "VANTOREL_RUNTIME_TEST_SIGNAL_CHILD";

// A process ended by SIGTERM or SIGINT (the window closed from outside, Ctrl-C on the command line)
// runs no exit handlers: the private folder goes all the same.
TEST(InitOnnxRuntime, SigtermAndSigintRemoveThePrivateFolder) {
    // The child never returns from this branch: it exits with 3 when the runtime fails, or waits
    // for the signal.
    if (std::getenv(kSignalChild)) {
        std::signal(SIGINT, SIG_DFL);  // as in a terminal, whatever started this test
        if (!vantorel::ai::init_onnx_runtime()) std::_Exit(3);
        std::fputs("runtime started\n", stdout);
        // Output to a pipe is buffered, so without the flush the line would stay in the child
        // while the parent waits for it.
        std::fflush(stdout);
        for (;;) ::pause();
    }
    // Without a runtime the parent skips here, before it starts a child that could only fail.
    REQUIRE_RUNTIME();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        vantorel::testing::TempDir dir;
        // env sets the variables for the child alone, and the filter makes it run just this test.
        // The link is read here because inside env /proc/self/exe would name env itself. Each
        // signal gets a temporary folder of its own.
        auto child = vantorel::codecs::process::Child::spawn(
            "/usr/bin/env",
            {std::string(kSignalChild) + "=1", "TMPDIR=" + dir.path().string(), fs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=InitOnnxRuntime.SigtermAndSigintRemoveThePrivateFolder"},
            vantorel::codecs::process::Output::Pipe, vantorel::codecs::process::Output::Discard);
        ASSERT_TRUE(child);
        // The test framework prints its own lines first, so the output is read byte by byte until
        // it ends with the expected line. Reading on would block, as the child then only waits; if
        // the child exits early, the read ends the loop.
        std::string said;
        std::uint8_t byte = 0;
        while (!said.ends_with("runtime started\n") && child->read_stdout(&byte, 1) == 1) said.push_back(static_cast<char>(byte));
        ASSERT_TRUE(said.ends_with("runtime started\n")) << said;
        const auto made = tree(dir.path());
        // The folder must be there before the signal, or finding it empty afterwards would prove
        // nothing.
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(made.front().starts_with("vantorel-ort-")) << made.front();

        ASSERT_EQ(::kill(child->pid(), signal), 0);
        const int status = child->wait();
        // The child must die from the signal itself. Cleaning up and then exiting with a code
        // would hide the cause from whoever started the program.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // wait() has already returned, so the child can no longer be in the middle of removing
        // files.
        EXPECT_EQ(tree(dir.path()), std::vector<std::string>{});
    }
}
