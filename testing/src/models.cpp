/*
 * Finds model files by name in a directory fixed at compile time and copies them elsewhere,
 * replacing a file already there and throwing if the copy fails.
 */
#include "vantorel/testing/models.hpp"

namespace fs = std::filesystem;

namespace vantorel::testing {

fs::path stand_in_model(std::string_view name) { return fs::path(VANTOREL_STAND_IN_MODELS_DIR) / name; }

fs::path copy_stand_in(std::string_view name, const fs::path& folder, std::string_view file_name) {
    fs::path copy = folder / file_name;
    fs::copy_file(stand_in_model(name), copy, fs::copy_options::overwrite_existing);
    return copy;
}

}  // namespace vantorel::testing
