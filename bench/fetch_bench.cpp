// Model downloads beside their peers, in the same run: SHA-256 of a file as large as the largest
// model (208 MB) beside sha256sum, and its download from a loopback HTTP server beside curl -o
// from that server. Both peers run through the codecs' child-process runner.
//
// Targets: hashing within 1.1x of sha256sum; downloading within 1.2x of curl. BM_DownloadFile
// verifies the digest before it installs, as every download does; BM_HttpTransfer is the same
// transfer into a file without the check, the part curl does.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "scratch.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/testing/http_server.hpp"
#include "vantorel/ui/online/model_fetch.hpp"

namespace {

namespace fs = std::filesystem;
namespace fetch = vantorel::ui::model_fetch;
using vantorel::testing::HttpReply;
using vantorel::testing::HttpRequest;
using vantorel::testing::HttpServer;

constexpr std::uint64_t kSize = 208'044'816;  // "lama.onnx", the largest catalogue file

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-fetch-bench"); }

// The payload: pseudo-random bytes (nothing a transfer or a disk could compress), written once.
const fs::path& payload() {
    static const fs::path path = [] {
        fs::path p = scratch() / "model.bin";
        std::ofstream out(p, std::ios::binary);
        std::vector<std::uint64_t> block(1 << 17);
        std::uint64_t state = 88172645463325252ull;
        for (std::uint64_t written = 0; written < kSize;) {
            for (auto& v : block) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                v = state;
            }
            const auto n = std::min<std::uint64_t>(kSize - written, block.size() * sizeof(std::uint64_t));
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            written += n;
        }
        return p;
    }();
    return path;
}

const std::string& payload_digest() {
    static const std::string digest = fetch::sha256_file(payload()).value_or("");
    return digest;
}

HttpServer& server() {
    static HttpServer s(
        [](const HttpRequest&) {
            HttpReply reply;
            reply.file = payload();
            return reply;
        },
        std::chrono::seconds(3600));
    return s;
}

std::string url() { return server().origin() + "/owner/pack/resolve/main/model.bin"; }

void run_peer(benchmark::State& state, const fs::path& program, const std::vector<std::string>& args) {
    for (auto _ : state) {
        auto finished = vantorel::codecs::process::run(program, args);
        if (!finished || finished->status != 0) {
            state.SkipWithError(fmt::format("{} failed", program.string()).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Sha256File(benchmark::State& state) {
    payload();
    for (auto _ : state) {
        auto digest = fetch::sha256_file(payload());
        if (!digest) state.SkipWithError("sha256_file failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Sha256sum(benchmark::State& state) { run_peer(state, "/usr/bin/sha256sum", {payload().string()}); }

void BM_DownloadFile(benchmark::State& state) {
    const fs::path models = scratch() / "models";
    const std::string digest = payload_digest();
    const vantorel::ui::model_catalog::ModelFile file{"lama.onnx", "owner/pack", "model.bin", digest, std::nullopt, kSize};
    fetch::HttpClient client;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(models);
        state.ResumeTiming();
        auto done = fetch::download_file_from(server().origin(), client, models, file, cancel, {});
        if (!done) state.SkipWithError(done.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_HttpTransfer(benchmark::State& state) {
    const fs::path out = scratch() / "transfer.bin";
    fetch::HttpClient client;
    for (auto _ : state) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        auto status = client.get(url(), {}, [](long s) { return s == 200; },
                                 [&](std::span<const char> block) {
                                     return ::write(fd, block.data(), block.size()) ==
                                            static_cast<ssize_t>(block.size());
                                 });
        ::close(fd);
        if (!status || *status != 200) state.SkipWithError("transfer failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CurlDownload(benchmark::State& state) {
    run_peer(state, "/usr/bin/curl", {"-s", "-f", "-o", (scratch() / "curl.bin").string(), url()});
}

BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HttpTransfer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
