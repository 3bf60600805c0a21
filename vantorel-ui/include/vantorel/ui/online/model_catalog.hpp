#pragma once

// The downloadable model packs: which files make each pack, where they are fetched from, and the
// small lookups the download prompt and the settings page use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/json.hpp"

namespace vantorel::ui::model_catalog {

// One file of a pack, as the AI code opens it in the models folder.
struct ModelFile {
    std::string_view file;  // name inside the models folder
    std::string_view repo;  // "owner/name" on the model host
    std::string_view path;  // path inside that repository
    std::string_view sha256;  // 64 lower-case hexadecimal digits; empty when this build does not know it
    std::optional<std::string_view> url;  // a complete address used instead of host, repo and path
    std::uint64_t size = 0;  // exact length in bytes

    // The file in the folder can be queried and has exactly `size` bytes (content not hashed).
    bool is_present(const std::filesystem::path& models_dir) const;
};

struct ModelPack {
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::string_view licence;
    std::span<const ModelFile> files;

    // Every file is present in the folder, or the folder's local pack record lists this pack
    // installed (`local_pack`).
    bool is_installed(const std::filesystem::path& models_dir) const;
};

// The catalogue's files, in pack order, with their sources read from a document of the form of
// model_sources.json ({"host": …, "files": {name: {"repo", "sha256", "url"}}}); views into `sources`.
std::vector<ModelFile> files_from_sources(const json::Value& sources);

// The record scripts/models writes beside the models it converted (in place of a pack's download).
inline constexpr std::string_view kLocalPackRecord = "installed-packs.json";

struct LocalFile {
    std::string file;
    std::uint64_t size = 0;
    std::string sha256;
};

// A pack as the local record lists it: its files as written, and the texts that describe them.
struct LocalPack {
    std::string id;
    std::string source;       // the package and file the models came from
    std::string description;  // the catalogue's when the record has none
    std::string licence;      // the catalogue's when the record has none
    std::vector<LocalFile> files;

    std::uint64_t bytes() const;
};

// The pack's entry in the folder's local record, when every file it lists is one of the pack's
// catalogue files and is present with its recorded size; none without a record, without an entry,
// when the record does not read (logged) or a file is missing or of another size.
std::optional<LocalPack> local_pack(const ModelPack& pack, const std::filesystem::path& models_dir);

// What the Models section shows of a pack in a folder: the local record's description, licence
// and sizes for a pack installed from it, else the catalogue's.
struct PackListing {
    std::string description;
    std::string licence;
    std::uint64_t bytes = 0;
    bool installed = false;
};
PackListing pack_listing(const ModelPack& pack, const std::filesystem::path& models_dir);

// The eleven packs in display order, with this build's download sources filled in.
std::span<const ModelPack> packs();

// The model host's base address (an https origin without a trailing slash); empty when this
// build has none.
std::string_view model_host();

// The pack whose id is exactly `id`.
const ModelPack* pack_by_id(std::string_view id);

// Ids of the packs holding at least one of the files, in catalogue order, each once.
std::vector<std::string_view> packs_for_files(std::span<const std::string_view> files);

// "The Subject and Depth AI models": the titles of the known ids joined by " and ".
std::string packs_phrase(std::span<const std::string_view> ids);

// The file name after "missing model file: " in an error text, up to white space, a comma, a
// semicolon or a closing parenthesis, without trailing full stops.
std::optional<std::string> missing_file_in_error(std::string_view text);

// Decimal sizes: "4.9 MB" below 10 MB, "115 MB" below 1000 MB, else "1.0 GB".
std::string size_text(std::uint64_t bytes);

}  // namespace vantorel::ui::model_catalog
