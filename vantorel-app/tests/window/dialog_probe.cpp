// Shows one real file dialog and writes its answer to a file: "cancel", "error: <text>" or
// "path: <path>" per chosen path.
//   vantorel-dialog-probe <kind: file|folder|folders|files|save> <title> <answer file>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "vantorel/ui/app/dialogs.hpp"

namespace dialogs = vantorel::ui::dialogs;

// The kind argument selects one dialog call, whose result is brought to a single Answer type and
// written out as text. A wrong argument count or unknown kind returns 2 before the answer file is
// opened. A dialog error still returns 0, so the caller must read the file to learn of it.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vantorel-dialog-probe file|folder|folders|files|save <title> <answer file>\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const std::string title = argv[2];
    dialogs::Answer answer = std::vector<std::filesystem::path>{};
    // Turns a single-path result into a list: an error passes through, no choice becomes an empty
    // list, and a path becomes a list of one. The error test must precede the dereference.
    const auto one = [](auto picked) -> dialogs::Answer {
        if (!picked) return std::unexpected(picked.error());
        if (!*picked) return std::vector<std::filesystem::path>{};
        return std::vector<std::filesystem::path>{**picked};
    };
    if (kind == "file") answer = one(dialogs::pick_file(title, dialogs::Filter{"Pictures", {"jpg", "png"}}));
    else if (kind == "folder") answer = one(dialogs::pick_folder(title));
    else if (kind == "folders") answer = dialogs::pick_folders(title);
    else if (kind == "files") answer = dialogs::pick_files(title);
    else if (kind == "save") answer = one(dialogs::save_file("proposed.jpg", title));
    else return 2;
    std::ofstream out(argv[3], std::ios::binary);
    if (!answer) out << "error: " << answer.error() << "\n";
    else if (answer->empty()) out << "cancel\n";
    else
        for (const auto& p : *answer) out << "path: " << p.string() << "\n";
    // A file that could not be opened gives 1.
    return out ? 0 : 1;
}
