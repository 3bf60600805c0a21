#pragma once

// Model files served by a test's own HTTP server: payload bytes, their digest as sha256sum
// prints it, a reply honouring byte ranges, and a catalogue entry for them.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <span>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vantorel/testing/http_server.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/online/model_catalog.hpp"

namespace vantorel::ui_test {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::TempDir;
using ui::model_catalog::ModelFile;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file of that length that holds nothing (sparse), as the presence test reads it.
inline void put_sized(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

// The digest as sha256sum prints it.
inline std::string sha256sum(std::string_view bytes) {
    TempDir dir("vantorel-digest");
    write_file(dir / "bytes", bytes);
    auto result = vantorel::testing::run_process({"/usr/bin/sha256sum", (dir / "bytes").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out.substr(0, 64);
}

// Bytes no run of which repeats within a block.
inline std::string payload(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = 2463534242u + seed;
    for (char& c : bytes) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline HttpReply answer(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// "bytes=N-" of a Range header.
inline std::optional<std::size_t> range_start(const HttpRequest& request) {
    auto range = request.header("range");
    if (!range || range->rfind("bytes=", 0) != 0 || range->back() != '-') return std::nullopt;
    return std::stoul(range->substr(6, range->size() - 7));
}

// A reply that honours "bytes=N-" with 206, as a model host does.
inline HttpReply serve_with_ranges(const std::string& bytes, const HttpRequest& request) {
    if (auto start = range_start(request)) {
        if (*start >= bytes.size()) return answer(416, "");
        HttpReply partial = answer(206, bytes.substr(*start));
        partial.headers = {{"Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                 std::to_string(bytes.size() - 1) + "/" + std::to_string(bytes.size())}};
        return partial;
    }
    return answer(200, bytes);
}

// A test catalogue entry for `bytes`, served at "/owner/pack/resolve/main/" and its path. Its
// file's texts are views into it: it stays where it was made.
struct TestModel {
    std::string bytes;
    std::string digest;
    ModelFile file;

    explicit TestModel(std::string content, std::string name = "model.bin", std::string path = "files/model.bin")
        : bytes(std::move(content)), digest(sha256sum(bytes)), name_(std::move(name)), path_(std::move(path)) {
        file = ModelFile{name_, "owner/pack", path_, digest, std::nullopt, bytes.size()};
    }
    TestModel(const TestModel&) = delete;
    TestModel& operator=(const TestModel&) = delete;

    // The request's address path for this file.
    std::string target() const { return "/owner/pack/resolve/main/" + path_; }

private:
    std::string name_;
    std::string path_;
};

// A catalogue of test packs, each of its files served from its own path; `packs` views into it.
struct TestPacks {
    struct Spec {
        std::string id;
        std::vector<std::size_t> sizes;  // one file per size, named <id>-<n>.bin
    };
    std::deque<TestModel> models;
    std::deque<std::vector<ModelFile>> files;
    std::deque<std::string> ids;
    std::vector<ui::model_catalog::ModelPack> packs;

    explicit TestPacks(const std::vector<Spec>& specs) {
        unsigned seed = 1;
        for (const Spec& spec : specs) {
            ids.push_back(spec.id);
            std::vector<ModelFile>& list = files.emplace_back();
            for (std::size_t n = 0; n < spec.sizes.size(); ++n) {
                const std::string name = spec.id + "-" + std::to_string(n) + ".bin";
                list.push_back(models.emplace_back(payload(spec.sizes[n], seed++), name, name).file);
            }
        }
        for (std::size_t i = 0; i < specs.size(); ++i)
            packs.push_back({ids[i], ids[i], "A test pack", "MIT", std::span<const ModelFile>(files[i])});
    }
    // The model served at the request's path; null for another path.
    const TestModel* model_for(const HttpRequest& request) const {
        for (const TestModel& m : models)
            if (m.target() == request.target) return &m;
        return nullptr;
    }
    // The model's reply honouring ranges; 404 for another path.
    HttpReply serve(const HttpRequest& request) const {
        const TestModel* m = model_for(request);
        return m ? serve_with_ranges(m->bytes, request) : answer(404, "");
    }
};

// The built-in catalogue with every file given `digest`, the repository "owner/pack" and no own
// address, for a store pointed at a test's host; `packs` views into it.
struct BuiltInCopy {
    std::string digest;
    std::vector<ModelFile> files;
    std::vector<ui::model_catalog::ModelPack> packs;

    explicit BuiltInCopy(std::string given) : digest(std::move(given)) {
        const auto built_in = ui::model_catalog::packs();
        for (const auto& pack : built_in) files.insert(files.end(), pack.files.begin(), pack.files.end());
        for (ModelFile& f : files) {
            f.sha256 = digest;
            f.repo = "owner/pack";
            f.url.reset();
        }
        std::size_t first = 0;
        for (auto pack : built_in) {
            pack.files = std::span<const ModelFile>(files).subspan(first, pack.files.size());
            first += pack.files.size();
            packs.push_back(pack);
        }
    }
    BuiltInCopy(const BuiltInCopy&) = delete;
    BuiltInCopy& operator=(const BuiltInCopy&) = delete;

    ModelFile& file(std::string_view name) {
        for (ModelFile& f : files)
            if (f.file == name) return f;
        throw std::out_of_range(std::string(name));
    }
};

}  // namespace vantorel::ui_test
