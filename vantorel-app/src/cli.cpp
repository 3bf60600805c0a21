#include "vantorel/app/cli.hpp"

namespace vantorel::app::cli {

std::string_view help_text() {
    return "Vantorel Studio Native CLI:\n"
           "  vantorel-native cli import <folder>\n"
           "  vantorel-native cli list\n"
           "  vantorel-native cli edit <id> <tool> <key=val>...\n"
           "  vantorel-native cli presets\n"
           "  vantorel-native cli preset <id> <preset> [strength]\n"
           "  vantorel-native cli export <id> <out> [--format jpg|png|tif|webp|psd|dng] [--quality 1-100] [--long px]\n"
           "                             [--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]\n"
           "  vantorel-native cli merge hdr|pano|focus <out> <files...>\n"
           "  vantorel-native cli lrcat <catalog.lrcat>\n"
           "  vantorel-native cli print <out.pdf> <files...>\n"
           "  vantorel-native cli mcp      (needs Settings > Allow agents (MCP))";
}

}  // namespace vantorel::app::cli
