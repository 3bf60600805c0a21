/*
 * Joins a compiled-in table of model files and packs with download sources read from an embedded
 * JSON document, and answers which packs a models folder already holds. The joined catalogue is
 * built on first use and stays constant, so the views and pointers handed out last until the
 * program's statics are destroyed. A pack counts as installed when its catalogue files are on disk
 * at their listed sizes; failing that, a record file in the folder may describe a different set
 * under the same file names. The remaining helpers map between file names, pack ids, error texts
 * and wording for people.
 */
#include "vantorel/ui/online/model_catalog.hpp"

#include <array>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::embedded::model_sources {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::ui::model_catalog {

namespace {

// The fixed half of a file's data: `file` is the name on disk in the models folder, `path` the
// place inside the source repository, and `size` the exact byte count that is_present compares.
// The two names may differ: depth-small.onnx comes from onnx/model_fp16.onnx.
struct FileEntry {
    std::string_view file;
    std::uint64_t size;
    std::string_view path;
};

// The packs' files in catalogue order; kPackFiles gives how many of them each pack takes.
constexpr std::array<FileEntry, 18> kFiles{{
    {"birefnet-lite.onnx", 114538221, "onnx/model_fp16.onnx"},
    {"depth-small.onnx", 49642442, "onnx/model_fp16.onnx"},
    {"pp-mobileseg-base.onnx", 24139151, "pp-mobileseg-base.onnx"},
    {"sam-encoder.onnx", 28157093, "mobile_sam_image_encoder.onnx"},
    {"sam-decoder.onnx", 16496559, "sam_mask_decoder_multi.onnx"},
    {"face-detect.onnx", 232589, "face_detection_yunet_2023mar.onnx"},
    {"face-landmarks.onnx", 4921016, "face_landmarks_detector.onnx"},
    {"face-embed.onnx", 38696353, "face_recognition_sface_2021dec.onnx"},
    {"face-parsing.onnx", 53374205, "releases/download/weights/resnet18_v2.onnx"},
    {"clip-vision.onnx", 89117001, "onnx/vision_model_quantized.onnx"},
    {"clip-text.onnx", 64504507, "onnx/text_model_quantized.onnx"},
    {"clip-tokenizer.json", 2224119, "tokenizer.json"},
    {"lama.onnx", 208044816, "lama_fp32.onnx"},
    {"scunet_color_real_psnr.onnx", 3798678, "scunet_color_real_psnr.onnx"},
    {"scunet_color_real_psnr.onnx.data", 73138176, "scunet_color_real_psnr.onnx.data"},
    {"deblur.onnx", 91736251, "deblurring_nafnet_2025may.onnx"},
    {"upscale.onnx", 4871181, "realesr-general-x4v3.onnx"},
    {"ddcolor-tiny.onnx", 121324284, "ddcolor_paper_tiny.onnx"},
}};

struct PackEntry {
    std::string_view id, title, description, licence;
    // Packs take consecutive runs of kFiles, so the counts must add up to its 18 entries and
    // follow the same order. Inserting a file without raising its pack's count would shift the
    // files of the packs after it.
    std::size_t file_count;
};

constexpr std::array<PackEntry, 11> kPacks{{
    {"subject", "Subject", "Finds the main subject for masks and cut-outs", "MIT", 1},
    {"depth", "Depth", "Near and far, for depth masks, fog and lens blur", "Apache-2.0", 1},
    {"scene", "Sky and scene", "Finds sky, water, plants, buildings, vehicles, mountains, ground and people",
     "Apache-2.0", 1},
    {"object", "Click to select", "Selects the object under a click", "Apache-2.0", 2},
    {"faces", "Faces", "Finds faces, hair, their features, and who is who", "MIT and Apache-2.0", 4},
    {"search", "Photo search", "Finds photos from a description, and look-alikes", "MIT", 3},
    {"erase", "Erase", "Removes things and repairs scratches", "Apache-2.0", 1},
    {"denoise", "Denoise", "Removes noise and keeps detail", "Apache-2.0", 2},
    {"deblur", "Sharpen", "Repairs motion blur and slight misfocus", "MIT", 1},
    {"upscale", "Enlarge", "Enlarges photos 2 and 4 times", "BSD-3-Clause", 1},
    {"colorize", "Colorize", "Adds realistic color to black-and-white and faded old photos", "Apache-2.0", 1},
}};

// The view points into the JSON string, so the document must outlive it. A null object, a missing
// key and a value that is not a string give none, which lets callers pass a failed lookup straight
// in.
std::optional<std::string_view> text_field(const json::Object* object, std::string_view key) {
    const json::Value* value = object ? object->find(key) : nullptr;
    const std::string* s = value ? value->as_string() : nullptr;
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

// The catalogue joined with this build's download sources (the embedded model_sources.json).
struct Catalogue {
    // Owns the strings that `host` and the files' repo, sha256 and url look into; replacing it
    // after construction would leave them dangling.
    json::Value sources;
    std::string_view host;
    std::array<ModelFile, kFiles.size()> files{};
    // The spans inside point into this object's own `files` array, so a copied Catalogue would
    // still refer to the old one.
    std::array<ModelPack, kPacks.size()> packs{};

    // A document that does not read is logged and the build goes on, because files_from_sources
    // treats a value that is not an object as one without entries. The packs are then still listed
    // and recognised on disk.
    Catalogue() {
        auto parsed = json::parse(embedded::model_sources::find("model_sources.json"));
        if (parsed && parsed->as_object()) {
            sources = std::move(*parsed);
        } else {
            log::get("vantorel_ui::model_catalog")
                ->error("the built-in model sources do not read: {}", parsed ? "not an object" : parsed.error().text());
        }
        host = text_field(sources.as_object(), "host").value_or("");
        const std::vector<ModelFile> read = files_from_sources(sources);
        // files_from_sources returns one entry per row of kFiles, so the copy fills the array
        // exactly.
        std::copy(read.begin(), read.end(), files.begin());
        // Index of the pack's first file. For "faces" it is 1 + 1 + 1 + 2 = 5, and with a count of
        // 4 the pack covers entries 5 to 8, face-detect.onnx to face-parsing.onnx.
        std::size_t first = 0;
        for (std::size_t i = 0; i < kPacks.size(); ++i) {
            const PackEntry& entry = kPacks[i];
            packs[i] = ModelPack{entry.id, entry.title, entry.description, entry.licence,
                                 std::span<const ModelFile>(files).subspan(first, entry.file_count)};
            first += entry.file_count;
        }
    }
};

// A local static is initialised once even when several threads arrive together, and being built in
// place keeps the packs' spans right.
const Catalogue& catalogue() {
    static const Catalogue built;
    return built;
}

// The trailing space belongs to the marker: missing_file_in_error takes the name to start right
// after it, and a name starting with white space would come out empty.
constexpr std::string_view kMissingMarker = "missing model file: ";

// The local record is a few hundred bytes; anything near this is not one.
constexpr std::uintmax_t kLocalRecordLimit = 1 << 20;

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Copies the string, unlike the overload above, because a LocalPack outlives the document it is
// read from.
std::optional<std::string> text_field(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    const std::string* text = value ? value->as_string() : nullptr;
    if (!text) return std::nullopt;
    return *text;
}

// One file of a record entry; none unless it names one of the pack's files with a size and digest.
std::optional<LocalFile> local_file(const json::Value& value, const ModelPack& pack) {
    const json::Object* object = value.as_object();
    if (!object) return std::nullopt;
    auto file = text_field(*object, "file");
    auto sha256 = text_field(*object, "sha256");
    const json::Value* size = object->find("size");
    const json::Number* number = size ? size->as_number() : nullptr;
    // Requiring the PosInt kind keeps negative and fractional sizes out before as_u64 reads the
    // number.
    if (!file || !sha256 || !is_digest(*sha256) || !number || number->kind() != json::Number::Kind::PosInt)
        return std::nullopt;
    // Only names from the catalogue's own pack pass, so a record cannot point at some other path
    // when the name is later joined to the models folder.
    bool in_pack = false;
    for (const ModelFile& f : pack.files) in_pack = in_pack || f.file == *file;
    if (!in_pack) return std::nullopt;
    return LocalFile{std::move(*file), number->as_u64(), std::move(*sha256)};
}

// The record's first entry for the pack, whole; none when any of its files does not fit.
std::optional<LocalPack> record_entry(const json::Object& root, const ModelPack& pack) {
    const json::Value* listed = root.find("packs");
    const json::Array* entries = listed ? listed->as_array() : nullptr;
    if (!entries) return std::nullopt;
    for (const json::Value& value : *entries) {
        const json::Object* entry = value.as_object();
        // An entry without a text id compares unequal to the pack's id and is skipped like a
        // foreign one.
        if (!entry || text_field(*entry, "id") != pack.id) continue;
        const json::Value* files = entry->find("files");
        const json::Array* list = files ? files->as_array() : nullptr;
        // From the first matching id on, a misfit ends the search; a later entry with the same id
        // is not tried. An empty list must fail too, or a pack without files would pass the disk
        // checks and count as installed.
        if (!list || list->empty()) return std::nullopt;
        LocalPack local{std::string(pack.id), text_field(*entry, "source").value_or(""),
                        text_field(*entry, "description").value_or(std::string(pack.description)),
                        text_field(*entry, "licence").value_or(std::string(pack.licence)), {}};
        for (const json::Value& f : *list) {
            auto file = local_file(f, pack);
            if (!file) return std::nullopt;
            local.files.push_back(std::move(*file));
        }
        return local;
    }
    return std::nullopt;
}

}  // namespace

// The order and number of results follow kFiles whatever the JSON holds; a file missing there gets
// an empty repo and digest and no url. The results borrow their strings from `sources`, which must
// outlive them.
std::vector<ModelFile> files_from_sources(const json::Value& sources) {
    const json::Object* root = sources.as_object();
    const json::Value* listed = root ? root->find("files") : nullptr;
    const json::Object* by_file = listed ? listed->as_object() : nullptr;
    std::vector<ModelFile> files;
    files.reserve(kFiles.size());
    for (const FileEntry& entry : kFiles) {
        const json::Value* source = by_file ? by_file->find(entry.file) : nullptr;
        const json::Object* fields = source ? source->as_object() : nullptr;
        // An empty address is no address: the host, repository and path make it.
        std::optional<std::string_view> url = text_field(fields, "url");
        // file_address tests only whether a url is there, so an empty one left in place would
        // become the whole address.
        if (url && url->empty()) url.reset();
        files.push_back(ModelFile{entry.file, text_field(fields, "repo").value_or(""), entry.path,
                                  text_field(fields, "sha256").value_or(""), url, entry.size});
    }
    return files;
}

// Adds up the recorded sizes, which local_pack has compared with the files on disk before handing
// the pack out.
std::uint64_t LocalPack::bytes() const {
    std::uint64_t total = 0;
    for (const LocalFile& f : files) total += f.size;
    return total;
}

// Reads the record in the models folder and returns the pack's entry if its files are on disk at
// the recorded sizes. The digests are carried along but not compared here, as hashing would mean
// reading the whole files.
std::optional<LocalPack> local_pack(const ModelPack& pack, const std::filesystem::path& models_dir) {
    const std::filesystem::path path = models_dir / kLocalPackRecord;
    std::error_code ec;
    // The size is tested before reading, so a huge file is not loaded; one of exactly 1048576
    // bytes still passes. The last test of `ec` catches a failure of either call.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) > kLocalRecordLimit || ec)
        return std::nullopt;
    const std::optional<std::string> text = files::read_file(path);
    if (!text) return std::nullopt;
    auto parsed = json::parse(*text);
    const json::Object* root = parsed ? parsed->as_object() : nullptr;
    if (!root) {
        log::get("vantorel_ui::model_catalog")
            ->debug("{} does not read: {}", path.string(), parsed ? "not an object" : parsed.error().text());
        return std::nullopt;
    }
    std::optional<LocalPack> local = record_entry(*root, pack);
    if (!local) return std::nullopt;
    for (const LocalFile& f : local->files) {
        const std::filesystem::path file = models_dir / f.file;
        // A failed file_size returns the largest value and sets `ec`, so a file that vanishes
        // between the two calls counts as missing.
        if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) != f.size || ec)
            return std::nullopt;
    }
    return local;
}

// The catalogue's files take precedence: the record is consulted only when at least one of them is
// missing or has another size. With neither complete, the catalogue's texts and full size are
// returned, marked as not installed.
PackListing pack_listing(const ModelPack& pack, const std::filesystem::path& models_dir) {
    bool catalogue_files = true;
    std::uint64_t bytes = 0;
    for (const ModelFile& f : pack.files) {
        catalogue_files = catalogue_files && f.is_present(models_dir);
        // Summed for missing files as well, since this is the size shown for a pack still to be
        // downloaded.
        bytes += f.size;
    }
    if (!catalogue_files)
        if (auto local = local_pack(pack, models_dir))
            return {std::move(local->description), std::move(local->licence), local->bytes(), true};
    return {std::string(pack.description), std::string(pack.licence), bytes, catalogue_files};
}

// Compares the length, not the digest, so it is cheap enough to ask often. A truncated copy does
// not count, but a file of equal length with other contents does.
bool ModelFile::is_present(const std::filesystem::path& models_dir) const {
    std::error_code ec;
    const auto status = std::filesystem::status(models_dir / file, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    const std::uintmax_t length = std::filesystem::file_size(models_dir / file, ec);
    return !ec && length == size;
}

// Stops looking at files after the first missing one, then falls back on the local record. Unlike
// is_present on the single files, this can therefore be true while a catalogue file is missing.
bool ModelPack::is_installed(const std::filesystem::path& models_dir) const {
    bool present = true;
    for (const ModelFile& f : files) present = present && f.is_present(models_dir);
    return present || local_pack(*this, models_dir).has_value();
}

std::span<const ModelPack> packs() { return catalogue().packs; }

std::string_view model_host() { return catalogue().host; }

// Returns null for an unknown id; otherwise the pointer goes into the static catalogue and is not
// to be freed.
const ModelPack* pack_by_id(std::string_view id) {
    for (const ModelPack& pack : packs())
        if (pack.id == id) return &pack;
    return nullptr;
}

// Results come in catalogue order without repeats, however the names are ordered. For
// clip-text.onnx, sam-decoder.onnx and sam-encoder.onnx they are "object" and "search"; unknown
// names add nothing.
std::vector<std::string_view> packs_for_files(std::span<const std::string_view> files) {
    std::vector<std::string_view> ids;
    for (const ModelPack& pack : packs()) {
        bool holds = false;
        for (const ModelFile& f : pack.files)
            for (std::string_view name : files) holds = holds || f.file == name;
        if (holds) ids.push_back(pack.id);
    }
    return ids;
}

std::string packs_phrase(std::span<const std::string_view> ids) {
    std::string titles;
    // Counts the known ids, not the given ones, so a skipped id neither leaves a stray " and " nor
    // makes the noun plural. "depth" and "faces" give "The Depth and Faces AI models".
    std::size_t found = 0;
    for (std::string_view id : ids) {
        const ModelPack* pack = pack_by_id(id);
        if (!pack) continue;
        if (found++ > 0) titles += " and ";
        titles += pack->title;
    }
    return fmt::format("The {} AI {}", titles, found >= 2 ? "models" : "model");
}

// Takes the name from the first marker up to white space, a comma, a semicolon or a closing
// bracket. "missing model file: lama.onnx. Try again" gives "lama.onnx": the space ends the name,
// then the full stop is stripped, while the inner dot stays.
std::optional<std::string> missing_file_in_error(std::string_view text) {
    const std::size_t marker = text.find(kMissingMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(marker + kMissingMarker.size());
    std::size_t end = 0;
    while (end < rest.size()) {
        // Stepping by whole code points lets white space outside ASCII end the name and keeps the
        // cut from splitting a character.
        const auto [c, length] = utf8_decode_at(rest, end);
        if (is_white_space(c) || c == U',' || c == U';' || c == U')') break;
        end += length;
    }
    std::string_view name = rest.substr(0, end);
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::string size_text(std::uint64_t bytes) {
    // Rounded half up in integers: tenths of a megabyte, whole megabytes, tenths of a gigabyte.
    constexpr std::uint64_t kMb = 1'000'000;
    // The unit is chosen before rounding, so 999,600,000 bytes become "1000 MB". Here
    // 1,250,000,000 bytes give 12 tenths with 50,000,000 left over, which rounds up to "1.3 GB".
    if (bytes >= 1000 * kMb) {
        const std::uint64_t tenths = bytes / (100 * kMb) + (bytes % (100 * kMb) >= 50 * kMb ? 1 : 0);
        return fmt::format("{}.{} GB", tenths / 10, tenths % 10);
    }
    // For example, 114,538,221 bytes are 114 whole megabytes and a rest of 538,221, giving "115
    // MB".
    if (bytes >= 10 * kMb) return fmt::format("{} MB", bytes / kMb + (bytes % kMb >= kMb / 2 ? 1 : 0));
    // For example, 4,871,181 bytes are 48 tenths and a rest of 71,181, giving "4.9 MB"; less than
    // 50,000 bytes shows as "0.0 MB".
    const std::uint64_t tenths = bytes / (kMb / 10) + (bytes % (kMb / 10) >= kMb / 20 ? 1 : 0);
    return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
}

}  // namespace vantorel::ui::model_catalog
