#include "cli_print.hpp"

#include <malloc.h>

#include <filesystem>

#include "cli_merge.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/pdf.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::app::cli {

namespace {

constexpr std::uint32_t kLongSide = 1200;

// The file's name when it has a valid one, else the argument as typed.
std::string caption_of(const std::string& argument) {
    const std::string name = std::filesystem::path(argument).filename().string();
    return !name.empty() && is_valid_utf8(name) ? name : argument;
}

}  // namespace

std::expected<void, std::string> print_command(std::span<const std::string> pos, const std::string& usage,
                                               std::ostream& out) {
    if (pos.size() < 2) return std::unexpected(usage);
    const std::filesystem::path output = pos[1];
    const std::span<const std::string> inputs = pos.subspan(2);
    if (names_an_input(output, inputs)) return std::unexpected("A print never replaces one of its pictures.");

    // Picture buffers are allocated on the pool's threads; glibc's dynamic mmap threshold would
    // let every thread's heap keep the freed ones, so memory grew with the number of pictures.
    // A fixed threshold maps them and gives them back when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    codecs::pdf::PdfPageLayout layout;
    layout.columns = 2;
    layout.rows = 2;
    layout.page_width = 612;
    layout.page_height = 792;
    layout.margin = 36;
    layout.gap = 14;
    layout.dpi = 300;
    layout.captions = true;
    // Each picture is opened, fitted to its cell and encoded in turn, so only one is decoded at a time;
    // the first that fails to open ends the print before the file appears.
    const auto next = [&](std::uint64_t i) -> std::expected<codecs::pdf::PrintImage, codecs::CodecError> {
        auto picture = codecs::open_picture(inputs[i], kLongSide);
        if (!picture) return std::unexpected(picture.error());
        return codecs::pdf::print_image(*picture, caption_of(inputs[i]), layout);
    };
    if (auto written = codecs::pdf::write_print_pdf_streamed(output, inputs.size(), layout, next); !written)
        return std::unexpected(written.error().message());
    out << "Wrote print PDF (" << inputs.size() << " photos) -> " << pos[1] << '\n';
    return {};
}

}  // namespace vantorel::app::cli
