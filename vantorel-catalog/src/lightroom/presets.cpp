// Lightroom develop presets: reading the file, finding its settings in XMP or Lua text, naming it.

#include "vantorel/catalog/lightroom/presets.hpp"

#include <cerrno>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lightroom/text.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::catalog::lightroom {

namespace {

constexpr std::string_view kNoSettings = "This file has no Lightroom Develop settings.";
constexpr std::string_view kUnnamed = "Imported preset";

std::string os_error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// The whole file, or the system's text of why it cannot be read. Only regular files are read,
// opened without blocking so that a FIFO cannot stall the caller.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY stops a
    // terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // Closes the descriptor on every return below. The error texts are built before the destructor
    // runs, so close cannot change errno before it is read.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
    // Opening a directory for reading succeeds on POSIX systems, so it is caught here and reported
    // with the system's own text for that case.
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    // The size is fixed at this moment; bytes appended to the file afterwards are not read.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may return fewer bytes than asked for, so each pass continues at the offset
        // reached so far.
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) break;  // the file shrank while it was read
        done += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes left over when the file ended earlier than its size promised.
    bytes.resize(done);
    return bytes;
}

std::string_view trimmed(std::string_view text) { return trim_unicode(text); }

std::string no_adjustments_message(std::string_view name) {
    // The escapes are the UTF-8 bytes of the curly opening and closing quotation marks.
    return "\xE2\x80\x9C" + std::string(name) + "\xE2\x80\x9D has no adjustments Vantorel can use.";
}

// The value of an element's content: numbers of a Seq or Bag, the first item of an Alt, or text.
SettingValue element_value(std::string_view content) {
    // Lists are tested before plain text because their content is markup. Items "0,0" and
    // "255,255" become the four numbers 0, 0, 255, 255, the flat form curve_points expects.
    if (content.find("<rdf:Seq") != std::string_view::npos || content.find("<rdf:Bag") != std::string_view::npos) {
        const std::vector<std::string> items = rdf_li_values(content);
        LiNumbers numbers = li_numbers(items);
        // A list with no items, or with one that is not numeric, is kept as its raw markup, so the
        // setting still counts as present.
        if (!items.empty() && !numbers.failed) return SettingValue{std::move(numbers.numbers)};
        return SettingValue{std::string(trimmed(content))};
    }
    if (content.find("<rdf:Alt") != std::string_view::npos) {
        std::vector<std::string> items = rdf_li_values(content);
        return SettingValue{items.empty() ? std::string() : std::move(items.front())};
    }
    return SettingValue{xml_unescape(trimmed(content))};
}

// Where one "crs:" occurrence was read up to, and what it held.
struct XmpHit {
    std::size_t next;  // where the search goes on
    std::optional<SettingValue> value;
};

// name="value" or name='value' after the name; none when the form does not match.
std::optional<XmpHit> read_attribute(std::string_view text, std::size_t after_name) {
    // White space is allowed on both sides of the equals sign, as in XML.
    std::size_t i = after_name;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    // Looks for the same quote character that opened the value, so the other kind may appear
    // inside it.
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // The search resumes after the closing quote, so a "crs:" inside the value is not taken for a
    // name.
    return XmpHit{close + 1, SettingValue{xml_unescape(text.substr(i + 1, close - i - 1))}};
}

// Scans for "crs:" names once from the start. Searches that failed are remembered: a missing ">"
// or closing tag is missing from every later position too, so broken text stays linear to read.
class XmpScanner {
public:
    // Keeps only a view, so the text must outlive the scanner.
    explicit XmpScanner(std::string_view text) : text_(text) {}

    DevelopSettings run() {
        DevelopSettings settings;
        for (std::size_t from = 0;;) {
            const std::size_t hit = text_.find("crs:", from);
            if (hit == std::string_view::npos) return settings;
            const std::size_t name_start = hit + 4;
            const std::size_t name_stop = name_end(text_, name_start);
            // A name at the very start of the text is treated as if white space came before it.
            const char before = hit == 0 ? ' ' : text_[hit - 1];
            std::optional<XmpHit> read;
            if (name_stop > name_start) {
                // The character before the prefix tells the forms apart: white space means an
                // attribute, "<" an element. A closing tag has "/" there, matches neither and is
                // passed over.
                if (is_space(before)) read = read_attribute(text_, name_stop);
                else if (before == '<') read = read_element(name_start, name_stop);
            }
            if (!read) {
                // Steps past the prefix only, so names inside something that could not be read are
                // still found, such as the attributes of an element without a usable closing tag.
                from = name_start;
                continue;
            }
            // The first occurrence of a name wins; try_emplace leaves an existing value as it is.
            if (read->value)
                settings.values.try_emplace(std::string(text_.substr(name_start, name_stop - name_start)),
                                            std::move(*read->value));
            // After an element this lies beyond its closing tag, so "crs:" names nested in its
            // content do not become settings of their own.
            from = read->next;
        }
    }

private:
    std::optional<XmpHit> read_element(std::size_t name_start, std::size_t name_stop) {
        const std::size_t gt = next_gt(name_stop);
        // A self-closing element has no content. Reading gt - 1 is within bounds because gt is
        // never before the end of the name.
        if (gt == std::string_view::npos || text_[gt - 1] == '/') return std::nullopt;
        const std::string_view name = text_.substr(name_start, name_stop - name_start);
        if (unclosed_.contains(name)) return std::nullopt;
        const std::string close = "</crs:" + std::string(name) + ">";
        const std::size_t close_at = text_.find(close, gt + 1);
        if (close_at == std::string_view::npos) {
            // Remembered by name, since one element lacking its closing tag says nothing about the
            // others.
            unclosed_.emplace(name);
            return std::nullopt;
        }
        return XmpHit{close_at + close.size(), element_value(text_.substr(gt + 1, close_at - gt - 1))};
    }

    // Returns the first ">" at or after the position. Reusing the last hit is correct only because
    // run() moves forward; a call with an earlier position could skip a nearer ">".
    std::size_t next_gt(std::size_t from) {
        if (gt_ != std::string_view::npos && gt_ >= from) return gt_;
        // The field starts at the largest value, so this test blocks nothing until a search has
        // failed.
        if (no_gt_after_ <= from) return std::string_view::npos;
        gt_ = text_.find('>', from);
        if (gt_ == std::string_view::npos) no_gt_after_ = from;
        return gt_;
    }

    std::string_view text_;
    std::size_t gt_ = std::string_view::npos;
    std::size_t no_gt_after_ = std::string_view::npos;
    // The transparent comparison lets contains() take a view without building a string for each
    // lookup.
    std::set<std::string, std::less<>> unclosed_;
};

std::optional<LightroomPreset> convert(std::string name, const DevelopSettings& settings) {
    // False leaves out the crop: a preset is applied to other photos, whose framing is their own.
    DevelopConversion conversion = develop_to_recipe(settings, false);
    return LightroomPreset{std::move(name), std::move(conversion.recipe), std::move(conversion.not_brought_over)};
}

}  // namespace

// Collects the trimmed, unescaped content of each item in order. Text that breaks off returns the
// items completed so far.
std::vector<std::string> rdf_li_values(std::string_view text) {
    std::vector<std::string> values;
    constexpr std::string_view kClose = "</rdf:li>";
    for (std::size_t from = 0;;) {
        const std::size_t li = text.find("<rdf:li", from);
        if (li == std::string_view::npos) return values;
        const std::size_t gt = text.find('>', li);
        const std::size_t close = text.find(kClose, li);
        if (gt == std::string_view::npos || close == std::string_view::npos) return values;
        // In "<rdf:li</rdf:li>" the first ">" belongs to the closing tag and lies after its start.
        // Without this test the length would wrap around, so such an item is skipped.
        if (close > gt) values.push_back(xml_unescape(trimmed(text.substr(gt + 1, close - gt - 1))));
        from = close + kClose.size();
    }
}

// Flattens all items into one list, splitting each at its commas. The first part that is not a
// number sets failed and ends the work, so callers must check failed before using the numbers
// collected up to then.
LiNumbers li_numbers(const std::vector<std::string>& values) {
    LiNumbers out;
    for (const std::string& value : values) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = value.find(',', start);
            const std::size_t stop = comma == std::string::npos ? value.size() : comma;
            const std::optional<double> number = finite_decimal(std::string_view(value).substr(start, stop - start));
            if (!number) {
                out.failed = true;
                return out;
            }
            out.numbers.push_back(*number);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

// Keeps what follows the first "=" of a localised title: "$$$/Presets/Warm=Warm Tone" becomes
// "Warm Tone". A title without the prefix or without "=" is returned whole.
std::string preset_title(std::string_view text) {
    if (!text.starts_with("$$$")) return std::string(text);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return std::string(text);
    return std::string(text.substr(eq + 1));
}

DevelopSettings read_xmp_settings(std::string_view text) { return XmpScanner(text).run(); }

// Cuts the first XMP packet out of arbitrary bytes, both tags included. Only the cut part is
// converted to UTF-8, so the binary data around it is not processed.
std::optional<std::string> embedded_xmp(std::string_view bytes) {
    constexpr std::string_view kOpen = "<x:xmpmeta";
    constexpr std::string_view kClose = "</x:xmpmeta>";
    const std::size_t open = bytes.find(kOpen);
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = bytes.find(kClose, open);
    if (close == std::string_view::npos) return std::nullopt;
    return utf8_lossy(bytes.substr(open, close + kClose.size() - open));
}

std::optional<LightroomPreset> xmp_preset(std::string_view text) {
    const DevelopSettings settings = read_xmp_settings(text);
    if (settings.empty()) return std::nullopt;
    std::string name;
    if (const std::size_t open = text.find("<crs:Name"); open != std::string_view::npos) {
        // Starts inside the opening tag, so any attributes it has are passed over when
        // rdf_li_values looks for the first item.
        const std::size_t inside = open + std::string_view("<crs:Name").size();
        if (const std::size_t close = text.find("</crs:Name>", inside); close != std::string_view::npos) {
            const std::vector<std::string> items = rdf_li_values(text.substr(inside, close - inside));
            // Without a usable first item the name stays empty, which read_preset_file takes as
            // the sign to use the file name.
            if (!items.empty() && !items.front().empty()) name = preset_title(items.front());
        }
    }
    return convert(std::move(name), settings);
}

std::optional<LightroomPreset> lrtemplate_preset(std::string_view text) {
    const DevelopSettings outer = parse_develop_settings(text);
    const std::string name = preset_title(outer.text("title").value_or(""));
    constexpr std::string_view kSettings = "settings";
    // The word can also occur elsewhere, for instance in a title, so only an occurrence followed
    // by "=" is accepted and the others are passed over.
    for (std::size_t at = text.find(kSettings); at != std::string_view::npos; at = text.find(kSettings, at + 1)) {
        std::size_t i = at + kSettings.size();
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        // Parsing starts at the word itself, so outer keys that come before it, such as the title,
        // do not reach the parser.
        const DevelopSettings settings = parse_develop_settings(text.substr(at));
        // The first match decides; an empty table ends the search instead of trying later
        // occurrences.
        if (settings.empty()) return std::nullopt;
        return convert(name, settings);
    }
    return std::nullopt;
}

// The extension chooses the reader, and files with another extension are searched for an embedded
// XMP packet. Every failure comes back as a text that can be shown, and success means a preset
// with a name source settled and at least one edit.
std::expected<LightroomPreset, std::string> read_preset_file(const std::filesystem::path& path) {
    const std::expected<std::string, std::string> bytes = read_whole_file(path);
    if (!bytes) return std::unexpected("Could not read " + utf8_lossy(path.native()) + ": " + bytes.error());

    const std::string ext = path.filename().extension().native();
    // The extension includes its dot, which is removed here. A file named just ".xmp" has no
    // extension by the library's rules and is therefore searched for a packet.
    const std::string_view bare_ext = ext.empty() ? std::string_view() : std::string_view(ext).substr(1);
    std::optional<LightroomPreset> preset;
    if (equals_ignoring_ascii_case(bare_ext, "xmp")) {
        preset = xmp_preset(utf8_lossy(*bytes));
    } else if (equals_ignoring_ascii_case(bare_ext, "lrtemplate")) {
        preset = lrtemplate_preset(utf8_lossy(*bytes));
    } else if (const std::optional<std::string> packet = embedded_xmp(*bytes)) {
        preset = xmp_preset(*packet);
    }
    if (!preset) return std::unexpected(std::string(kNoSettings));

    // Must come before the check for edits, whose message quotes the name.
    if (preset->name.empty())
        preset->name = path.filename().empty() ? std::string(kUnnamed) : utf8_lossy(path.stem().native());
    // Settings were found but none changed the recipe, which is a different answer from a file
    // without settings.
    if (!preset->recipe.is_edited()) return std::unexpected(no_adjustments_message(preset->name));
    return std::move(*preset);
}

}  // namespace vantorel::catalog::lightroom
