/*
 * Moves a file to the desktop's trash through GIO and turns a failure into a plain message; the
 * smart pointer releases the GFile on both return paths.
 */
#include "vantorel/catalog/recycle_bin.hpp"

#include <gio/gio.h>

#include <memory>

namespace vantorel::catalog {

std::expected<void, std::string> move_to_recycle_bin(const std::filesystem::path& path) {
    const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error)) return {};
    // Copied first, because g_clear_error frees the message.
    std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return std::unexpected(std::move(message));
}

}  // namespace vantorel::catalog
