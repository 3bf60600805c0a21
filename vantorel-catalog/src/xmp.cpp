/*
 * Reads and writes the XMP sidecar next to a photo and keeps it in step with the catalog.
 * Properties are found by searching the text instead of building an XML tree, so whatever the
 * catalog does not own stays in the file as it was. Saving reads the old sidecar, checks it with
 * XmlScanner, merges the new values in write_sidecar and writes the file atomically; parse_sidecar
 * goes the other way. On the catalog side, rows are turned into XmpFields first and the files are
 * written afterwards, for a batch in parallel with other work of the caller.
 */
#include "vantorel/catalog/xmp.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <unordered_map>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "sqlite.hpp"
#include "vantorel/catalog/utf8.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/codecs/xmp_packet.hpp"

namespace vantorel::catalog {
namespace {

// The start for a photo without a usable sidecar. It needs an rdf:Description, since write_sidecar
// inserts everything there; the other namespaces are added by that function.
constexpr std::string_view kTemplate =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kUnknownStructure = "The XMP file has an unknown structure, so it was left as it is.";
constexpr std::string_view kCutOff = "The XMP file is cut off, so it was left as it is.";
constexpr std::string_view kNotText = "The XMP file is not UTF-8 text, so it was left as it is.";

struct Namespace {
    std::string_view prefix;
    std::string_view name;
};
// Prefixes are matched literally, so a property with a new prefix needs an entry here, or
// write_sidecar would use the prefix without declaring it.
constexpr Namespace kNamespaces[] = {
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"lr", "http://ns.adobe.com/lightroom/1.0/"},
};

// In the order the writer removes them.
constexpr std::string_view kOwned[] = {"xmp:Rating", "xmp:Label", "xmpDM:pick", "dc:title", "dc:description",
                                       "dc:creator", "dc:rights", "dc:subject", "lr:hierarchicalSubject"};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

// The position of the ">" that ends the start tag at `open`, skipping quoted attribute values.
std::optional<std::size_t> tag_end(std::string_view doc, std::size_t open) {
    // Holds the quote character that is open, or 0 outside a value. In <a b="x>y"> the first ">"
    // is skipped because it lies inside quotes; a quote that is never closed gives nullopt.
    char quote = 0;
    for (std::size_t i = open; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::nullopt;
}

// XML 1.0 Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF].
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}


// The character a numeric reference "&#...;" at the start of `s` names, and its length.
std::optional<std::pair<std::uint32_t, std::size_t>> numeric_reference(std::string_view s) {
    if (s.size() < 4 || s[0] != '&' || s[1] != '#') return std::nullopt;
    const bool hex = s[2] == 'x';
    const std::size_t digits = hex ? 3 : 2;
    const std::size_t semi = s.find(';', digits);
    // Eight digits at most keep the value within 32 bits in either base. "&#65;" gives the
    // character 65 and a length of 5.
    if (semi == std::string_view::npos || semi == digits || semi - digits > 8) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data() + digits, s.data() + semi, value, hex ? 16 : 10);
    // A number that names no XML character, such as 0, counts as no reference, and xml_unescape
    // then keeps its text as it is.
    if (ec != std::errc() || end != s.data() + semi || !is_xml_char(value)) return std::nullopt;
    return std::pair{value, semi + 1};
}

// Every U+FEFF at the very start removed.
std::string_view without_bom(std::string_view doc) {
    while (doc.starts_with(kByteOrderMark)) doc.remove_prefix(kByteOrderMark.size());
    return doc;
}

// Removes each occurrence, searching afresh after every erase because the offsets have shifted.
// The white space in front goes too, so repeated saves do not pile up blank lines; for attributes
// it is already part of the hit.
void remove_owned(std::string& doc, std::string_view name) {
    while (auto hit = xmp::find_attribute(doc, name)) doc.erase(hit->start, hit->end - hit->start);
    while (auto hit = xmp::find_element(doc, name)) {
        std::size_t start = hit->first;
        while (start > 0 && (doc[start - 1] == ' ' || doc[start - 1] == '\t' || doc[start - 1] == '\r' || doc[start - 1] == '\n'))
            --start;
        doc.erase(start, hit->second - start);
    }
}

// The value is written unchanged, so text that may hold quotes or markup has to go through
// xml_escape first.
void append_attribute(std::string& out, std::string_view name, std::string_view value) {
    out += "\n   ";
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

// A property that is absent and one whose list has no usable item both give nullopt.
std::optional<std::string> first_value(std::string_view doc, std::string_view name) {
    auto values = xmp::read_values(doc, name);
    if (!values || values->empty()) return std::nullopt;
    return std::move(values->front());
}

bool contains_ignoring_ascii_case(const std::vector<std::string>& list, std::string_view s) {
    return std::ranges::any_of(list, [&](const std::string& entry) { return equals_ignoring_ascii_case(entry, s); });
}

std::optional<std::int32_t> parse_i32(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must fill the text: "1.5" and "" are refused, not read as 1 or 0.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// Kept apart from real errors because save_sidecar treats them differently: a missing file is
// created, while one that is not UTF-8 is left alone.
enum class ReadOutcome : std::uint8_t { Text, Missing, NotText };

// The sidecar's text; refuses what is not a regular file so that a FIFO never blocks a read.
std::expected<std::pair<ReadOutcome, std::string>, std::string> read_text_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A file that does not exist is an ordinary case, so that one error code is let through and
    // becomes Missing below.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
    if (!std::filesystem::exists(status)) return std::pair{ReadOutcome::Missing, std::string()};
    if (!std::filesystem::is_regular_file(status)) return std::unexpected(std::string("the XMP path is not a regular file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(std::string("the XMP file cannot be opened"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected(std::string("the XMP file cannot be read"));
    if (!is_valid_utf8(text)) return std::pair{ReadOutcome::NotText, std::string()};
    return std::pair{ReadOutcome::Text, std::move(text)};
}

}  // namespace

// ---- XML text ----

namespace {

// Unlike is_ascii_space this leaves out the form feed, which XML does not count as white space.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Looser than the XML grammar: it excludes delimiters and lets the rest through, including the
// colon of "dc:title" and the bytes of non-ASCII letters.
bool is_name_char(char c) {
    return !is_xml_space(c) && std::string_view("<>/=&'\"!?;[]()").find(c) == std::string_view::npos && c != '\0';
}

// A pull scanner over the document; every step moves forward, so no input makes it loop or recurse.
class XmlScanner {
public:
    // The scanner keeps views into the text, so the text must outlive it.
    explicit XmlScanner(std::string_view text) : s_(text) {}

    // Accepts the text if it holds exactly one root element and every tag is closed in order. Each
    // branch consumes one construct and fails at the first thing it cannot accept.
    bool document() {
        bool root_seen = false;
        for (;;) {
            skip_space();
            if (at_ == s_.size()) return root_seen && open_.empty();
            if (s_[at_] != '<') {
                if (open_.empty()) return false;  // text outside the root element
                if (!text()) return false;
                continue;
            }
            if (starts("<?")) {
                if (!skip_past("?>")) return false;
            } else if (starts("<!--")) {
                if (!skip_past("-->")) return false;
            } else if (starts("<![CDATA[")) {
                // Character data belongs inside the root, so a CDATA section outside it is refused
                // like plain text there.
                if (open_.empty() || !skip_past("]]>")) return false;
            } else if (starts("<!DOCTYPE")) {
                if (root_seen || !open_.empty() || !doctype()) return false;
            } else if (starts("</")) {
                if (!end_tag()) return false;
            } else {
                // Anything else that starts with "<" is taken as a start tag. An unknown "<!" form
                // fails there, because "!" cannot begin a name.
                if (open_.empty() && root_seen) return false;  // a second root
                root_seen = true;
                if (!start_tag()) return false;
            }
        }
    }

private:
    bool starts(std::string_view what) const { return s_.substr(at_).starts_with(what); }
    void skip_space() {
        while (at_ < s_.size() && is_xml_space(s_[at_])) ++at_;
    }
    bool skip_past(std::string_view end) {
        // The search starts after the two opening characters, so the "?" of "<?" cannot also close
        // the instruction: "<?>" is not complete.
        const std::size_t found = s_.find(end, at_ + 2);
        if (found == std::string_view::npos) return false;
        at_ = found + end.size();
        return true;
    }
    std::string_view name() {
        const std::size_t from = at_;
        while (at_ < s_.size() && is_name_char(s_[at_])) ++at_;
        const std::string_view n = s_.substr(from, at_ - from);
        // The position has already moved when a bad name is reported as empty; the callers give up
        // on an empty name, so they need no way back.
        if (n.empty() || (n[0] >= '0' && n[0] <= '9') || n[0] == '-' || n[0] == '.') return {};
        return n;
    }
    // "&name;", "&#digits;" or "&#xhex;" at the current position.
    bool reference() {
        const std::size_t semi = s_.find(';', at_);
        if (semi == std::string_view::npos) return false;
        // Checks the form but not the meaning, so an entity name need not be a known one. A bare
        // "&" fails because the text up to the next ";" is missing or holds characters that no
        // name may have.
        std::string_view body = s_.substr(at_ + 1, semi - at_ - 1);
        at_ = semi + 1;
        if (body.starts_with("#x")) {
            body.remove_prefix(2);
            return !body.empty() && body.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
        }
        if (body.starts_with('#')) {
            body.remove_prefix(1);
            return !body.empty() && body.find_first_not_of("0123456789") == std::string_view::npos;
        }
        return !body.empty() && std::ranges::all_of(body, is_name_char);
    }
    bool text() {
        while (at_ < s_.size() && s_[at_] != '<') {
            if (s_[at_] == '&') {
                if (!reference()) return false;
            } else {
                ++at_;
            }
        }
        return true;
    }
    bool doctype() {
        // Skips the nine characters of "<!DOCTYPE".
        at_ += 9;
        while (at_ < s_.size() && s_[at_] != '>') {
            if (s_[at_] == '[') return false;  // an internal subset
            if (s_[at_] == '"' || s_[at_] == '\'') {
                // A quoted identifier is jumped over as a whole, so a ">" or "[" inside it has no
                // effect.
                const std::size_t close = s_.find(s_[at_], at_ + 1);
                if (close == std::string_view::npos) return false;
                at_ = close;
            }
            ++at_;
        }
        if (at_ == s_.size()) return false;
        ++at_;
        return true;
    }
    bool start_tag() {
        ++at_;
        const std::string_view element = name();
        if (element.empty()) return false;
        std::vector<std::string_view> attributes;
        for (;;) {
            const std::size_t before = at_;
            skip_space();
            if (at_ == s_.size()) return false;
            if (starts("/>")) {
                at_ += 2;
                // A self-closing element has no end tag to wait for and is therefore not pushed on
                // open_.
                return true;
            }
            if (s_[at_] == '>') {
                ++at_;
                open_.push_back(element);
                return true;
            }
            if (at_ == before) return false;  // attributes are separated by white space
            const std::string_view attribute = name();
            // XML allows an attribute name once per element, so a repeated one makes the document
            // malformed.
            if (attribute.empty() || std::ranges::find(attributes, attribute) != attributes.end()) return false;
            attributes.push_back(attribute);
            skip_space();
            if (at_ == s_.size() || s_[at_] != '=') return false;
            ++at_;
            skip_space();
            if (at_ == s_.size() || (s_[at_] != '"' && s_[at_] != '\'')) return false;
            const char quote = s_[at_++];
            while (at_ < s_.size() && s_[at_] != quote) {
                if (s_[at_] == '<') return false;
                if (s_[at_] == '&') {
                    if (!reference()) return false;
                } else {
                    ++at_;
                }
            }
            if (at_ == s_.size()) return false;
            ++at_;
        }
    }
    bool end_tag() {
        at_ += 2;
        const std::string_view element = name();
        skip_space();
        // Comparing with the innermost open element enforces nesting: in <a><b></a> the end tag
        // meets "b" on top and fails.
        if (element.empty() || at_ == s_.size() || s_[at_] != '>' || open_.empty() || open_.back() != element)
            return false;
        ++at_;
        open_.pop_back();
        return true;
    }

    std::string_view s_;
    std::size_t at_ = 0;
    std::vector<std::string_view> open_;
};

}  // namespace

std::string xml_escape(std::string_view text) {
    // Repairs the text first, so the result is valid UTF-8 and the three-byte test below can rely
    // on whole sequences.
    const std::string valid = utf8_lossy(text);
    std::string out;
    out.reserve(valid.size() + 8);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            // Tabs and line breaks are written as references because an XML parser turns literal
            // ones in attribute values into spaces.
            case '\t': out += "&#x9;"; continue;
            case '\n': out += "&#xA;"; continue;
            case '\r': out += "&#xD;"; continue;
            default: break;
        }
        // The remaining control characters have no form in XML 1.0, not even as references, so
        // they are dropped.
        if (c < 0x20) continue;
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters.
        if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
            // Two here and one from the loop header step over the three bytes of the character.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

std::string xml_unescape(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    // A single pass that does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
    // not "<". An "&" that starts nothing known is copied as it is.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i);
        bool done = false;
        for (const auto& [entity, ch] : kEntities) {
            if (rest.starts_with(entity)) {
                out += ch;
                i += entity.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        if (auto ref = numeric_reference(rest)) {
            append_utf8(out, ref->first);
            i += ref->second;
            continue;
        }
        out += text[i++];
    }
    return out;
}

namespace xmp {

// Replaces the extension: "/p/IMG.raw" and "/p/IMG.jpg" both give "/p/IMG.xmp" and so share one
// sidecar.
std::filesystem::path sidecar_path(const std::filesystem::path& photo) {
    const std::string& native = photo.native();
    const std::size_t slash = native.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = native.rfind('.');
    // A dot in a folder name or at the start of the file name begins no extension, so ".xmp" is
    // added at the end: "/a.b/photo" gives "/a.b/photo.xmp" and "/p/.x" gives "/p/.x.xmp".
    if (dot == std::string::npos || dot <= name_start) return std::filesystem::path(native + ".xmp");
    return std::filesystem::path(native.substr(0, dot) + ".xmp");
}

// Searches the whole document and not one element. The hit runs from the white space before the
// name to just past the closing quote, so erasing that range removes the attribute cleanly; the
// value comes back unescaped.
std::optional<AttributeHit> find_attribute(std::string_view doc, std::string_view name) {
    const std::string needle = std::string(name) + "=";
    for (std::size_t from = 0;;) {
        const std::size_t hit = doc.find(needle, from);
        if (hit == std::string_view::npos) return std::nullopt;
        const std::size_t after = hit + needle.size();
        // The white space in front keeps the search from matching the tail of a longer name, and
        // the quote behind shows that a value follows.
        if (hit > 0 && is_ascii_space(doc[hit - 1]) && after < doc.size() && (doc[after] == '"' || doc[after] == '\'')) {
            const std::size_t close = doc.find(doc[after], after + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::size_t start = hit;
            while (start > 0 && is_ascii_space(doc[start - 1])) --start;
            return AttributeHit{start, close + 1, xml_unescape(doc.substr(after + 1, close - after - 1))};
        }
        from = hit + 1;
    }
}

// Returns the range from "<" to just past the end of the element, as start and end offsets. An
// element that is cut off gives nullopt.
std::optional<std::pair<std::size_t, std::size_t>> find_element(std::string_view doc, std::string_view name) {
    const std::string needle = "<" + std::string(name);
    for (std::size_t from = 0;;) {
        const std::size_t hit = doc.find(needle, from);
        if (hit == std::string_view::npos) return std::nullopt;
        const std::size_t after = hit + needle.size();
        // The next character must end the name, so looking for "dc:title" does not stop at
        // "<dc:titles>".
        if (after == doc.size() || is_ascii_space(doc[after]) || doc[after] == '/' || doc[after] == '>') {
            auto end = tag_end(doc, hit);
            if (!end) return std::nullopt;
            if (doc[*end - 1] == '/') return std::pair{hit, *end + 1};
            const std::string close = "</" + std::string(name) + ">";
            const std::size_t close_at = doc.find(close, *end + 1);
            if (close_at == std::string_view::npos) return std::nullopt;
            return std::pair{hit, close_at + close.size()};
        }
        from = hit + 1;
    }
}

// An attribute takes precedence over an element of the same name. nullopt means the property is
// absent, an empty list means it has no item with text, and an element without content gives one
// empty string.
std::optional<std::vector<std::string>> read_values(std::string_view doc, std::string_view name) {
    if (auto attr = find_attribute(doc, name)) return std::vector<std::string>{std::move(attr->value)};
    auto element = find_element(doc, name);
    if (!element) return std::nullopt;
    const std::string_view text = doc.substr(element->first, element->second - element->first);
    std::vector<std::string> values;
    if (text.find("<rdf:li") != std::string_view::npos) {
        for (std::size_t from = 0;;) {
            const std::size_t li = text.find("<rdf:li", from);
            if (li == std::string_view::npos) break;
            const std::size_t gt = text.find('>', li);
            const std::size_t close = text.find("</rdf:li>", li);
            if (gt == std::string_view::npos || close == std::string_view::npos) break;
            // A self-closing item has no text, and the closing tag found after it belongs to a
            // later item. In <rdf:li/><rdf:li>a</rdf:li> the first is passed over and the second
            // gives "a".
            if (gt < close && text[gt - 1] != '/') {
                std::string value = xml_unescape(trim_ascii(text.substr(gt + 1, close - gt - 1)));
                if (!value.empty()) values.push_back(std::move(value));
            }
            from = li + 1;
        }
        return values;
    }
    // Cannot be empty here: find_element found the end of this same start tag before it returned
    // the range.
    const std::size_t start_end = *tag_end(text, 0);
    const std::size_t last_close = text.rfind("</");
    // A self-closing element has no closing tag, so it reads as present but empty.
    if (last_close == std::string_view::npos || last_close <= start_end)
        return std::vector<std::string>{std::string()};
    values.push_back(xml_unescape(trim_ascii(text.substr(start_end + 1, last_close - start_end - 1))));
    return values;
}

std::string list_element(std::string_view name, ListKind kind, const std::vector<std::string>& values) {
    // No values means no element at all, which is how a cleared field disappears from the sidecar.
    if (values.empty()) return {};
    const std::string_view kind_name = kind == ListKind::Alt ? "rdf:Alt" : kind == ListKind::Seq ? "rdf:Seq" : "rdf:Bag";
    // XMP stores these texts as language alternatives, whose items must name a language;
    // "x-default" marks the default one.
    const std::string_view lang = kind == ListKind::Alt ? " xml:lang=\"x-default\"" : "";
    std::string out;
    out += "\n   <";
    out += name;
    out += ">\n    <";
    out += kind_name;
    out += '>';
    for (const std::string& v : values) {
        out += "\n     <rdf:li";
        out += lang;
        out += '>';
        out += xml_escape(v);
        out += "</rdf:li>";
    }
    out += "\n    </";
    out += kind_name;
    out += ">\n   </";
    out += name;
    out += '>';
    return out;
}

// Merges the fields into an existing document, or into kTemplate if there is none or it is blank.
// On an error nothing is returned to write, so the file stays as it was.
std::expected<std::string, std::string> write_sidecar(std::optional<std::string_view> existing, const XmpFields& fields) {
    std::string doc(without_bom(existing && !trim_unicode(*existing).empty() ? *existing : kTemplate));
    // Old values go first, wherever they stand and in whichever form, so that a property is not
    // present twice and a field that is now empty is really cleared.
    for (std::string_view name : kOwned) remove_owned(doc, name);

    const std::size_t open = doc.find("<rdf:Description");
    if (open == std::string::npos) return std::unexpected(std::string(kUnknownStructure));
    auto end = tag_end(doc, open);
    if (!end) return std::unexpected(std::string(kCutOff));
    std::size_t at = *end;
    // A self-closing description has no room for child elements, so "/>" is replaced by ">" and an
    // end tag. If "/" was at 50 and ">" at 51, the new ">" is at 50, hence the step back by one.
    if (doc[at - 1] == '/') {
        doc.replace(at - 1, 2, ">\n  </rdf:Description>");
        at -= 1;
    }

    std::string attributes;
    for (const Namespace& ns : kNamespaces)
        if (doc.find("xmlns:" + std::string(ns.prefix) + "=") == std::string::npos)
            append_attribute(attributes, "xmlns:" + std::string(ns.prefix), ns.name);
    // Written even when it is 0, so a rating that was taken away is recorded as such.
    append_attribute(attributes, "xmp:Rating", std::to_string(std::min<int>(fields.rating, 5)));
    if (!fields.label.empty()) {
        std::string label = fields.label;
        // Writes "red" as "Red"; parse_sidecar lower-cases it again when reading.
        if (label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 32);
        append_attribute(attributes, "xmp:Label", xml_escape(label));
    }
    if (fields.flag == "pick" || fields.flag == "none" || fields.flag == "reject")
        append_attribute(attributes, "xmpDM:pick", fields.flag == "pick" ? "1" : fields.flag == "none" ? "0" : "-1");

    auto single = [](const std::string& v) { return v.empty() ? std::vector<std::string>{} : std::vector<std::string>{v}; };
    std::vector<std::string> subjects;
    bool hierarchical = false;
    for (const std::string& keyword : fields.keywords) {
        // One keyword with a "|" is enough for the whole list to be written a second time with its
        // paths.
        hierarchical = hierarchical || keyword.find('|') != std::string::npos;
        for (std::size_t start = 0;;) {
            const std::size_t bar = keyword.find('|', start);
            std::string piece = keyword.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            // "Places|Italy|Rome" puts Places, Italy and Rome into dc:subject as separate words,
            // and a word shared by several paths appears there once.
            if (std::find(subjects.begin(), subjects.end(), piece) == subjects.end()) subjects.push_back(std::move(piece));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    std::string elements;
    elements += list_element("dc:title", ListKind::Alt, single(fields.title));
    elements += list_element("dc:description", ListKind::Alt, single(fields.caption));
    elements += list_element("dc:creator", ListKind::Seq, single(fields.creator));
    elements += list_element("dc:rights", ListKind::Alt, single(fields.copyright));
    elements += list_element("dc:subject", ListKind::Bag, subjects);
    // The plain keywords are included too, which lets parse_sidecar tell a keyword in its own
    // right from a mere part of a path.
    if (hierarchical) elements += list_element("lr:hierarchicalSubject", ListKind::Bag, fields.keywords);

    // The elements go in first because they sit further back: inserting the attributes at `at`
    // first would shift the place where the elements belong.
    doc.insert(at + 1, elements);
    doc.insert(at, attributes);
    return doc;
}

XmpFields parse_sidecar(std::string_view doc) {
    XmpFields f;
    if (auto rating = first_value(doc, "xmp:Rating")) {
        const double n = parse_decimal(trim_unicode(*rating)).value_or(0.0);
        // A negative rating stands for a rejected photo; the clamp below then makes the rating
        // itself 0.
        if (n < 0) f.flag = "reject";
        const double r = std::round(n);
        // NaN is handled before the cast, because converting it to an integer is undefined. 3.5
        // rounds to 4, and 7 is limited to 5.
        f.rating = static_cast<std::uint8_t>(std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 5.0));
    }
    if (auto pick = first_value(doc, "xmpDM:pick")) {
        // Runs after the rating, so an explicit pick value replaces a rejection derived from it.
        // Text that is not a whole number leaves the flag alone.
        if (auto n = parse_i32(trim_ascii(*pick))) f.flag = *n < 0 ? "reject" : *n == 0 ? "none" : "pick";
    }
    if (auto label = first_value(doc, "xmp:Label")) {
        const std::string lower = unicode_lower(*label);
        // Only these five colours are taken over, in lower case; another label is ignored.
        for (std::string_view colour : {"red", "yellow", "green", "blue", "purple"})
            if (lower == colour) f.label = lower;
    }
    f.title = first_value(doc, "dc:title").value_or("");
    f.caption = first_value(doc, "dc:description").value_or("");
    f.copyright = first_value(doc, "dc:rights").value_or("");
    if (auto creators = read_values(doc, "dc:creator")) {
        for (std::size_t i = 0; i < creators->size(); ++i) {
            // Several creators share the one field: "A" and "B" become "A, B".
            if (i > 0) f.creator += ", ";
            f.creator += (*creators)[i];
        }
    }

    const std::vector<std::string> subjects = read_values(doc, "dc:subject").value_or(std::vector<std::string>{});
    const std::vector<std::string> hier = read_values(doc, "lr:hierarchicalSubject").value_or(std::vector<std::string>{});
    std::vector<std::string> paths, parts, flat;
    for (const std::string& h : hier) {
        if (h.find('|') != std::string::npos) {
            paths.push_back(h);
            const std::string lower = unicode_lower(h);
            for (std::size_t start = 0;;) {
                const std::size_t bar = lower.find('|', start);
                parts.push_back(lower.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        } else {
            flat.push_back(unicode_lower(h));
        }
    }
    auto has = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (const std::string& s : subjects) {
        const std::string lower = unicode_lower(s);
        // Skips words that are there only as part of a path. With subjects Italy and Places and
        // paths "Italy" and "Places|Italy", Italy is kept because it is also listed alone, Places
        // is dropped, and the full path is added below.
        if (has(parts, lower) && !has(flat, lower)) continue;
        if (!contains_ignoring_ascii_case(f.keywords, s)) f.keywords.push_back(s);
    }
    for (const std::string& p : paths)
        if (!contains_ignoring_ascii_case(f.keywords, p)) f.keywords.push_back(p);
    return f;
}

// An unreadable, missing or non-UTF-8 sidecar gives nullopt alike, so a caller cannot tell these
// cases apart.
std::optional<XmpFields> read_sidecar(const std::filesystem::path& photo) {
    auto text = read_text_file(sidecar_path(photo));
    if (!text || text->first != ReadOutcome::Text) return std::nullopt;
    return parse_sidecar(text->second);
}

bool is_well_formed_xml(std::string_view text) { return XmlScanner(without_bom(text)).document(); }

std::string packet(std::string_view document) {
    // Trims the ends so that exactly one line break separates the document from the header and
    // from the trailer.
    const std::string_view body = trim_unicode(document);
    std::string bytes;
    using codecs::xmp::kPacketHeader, codecs::xmp::kPacketTrailer;
    bytes.reserve(body.size() + kPacketHeader.size() + kPacketTrailer.size() + 2);
    bytes += kPacketHeader;
    bytes += '\n';
    bytes += body;
    bytes += '\n';
    bytes += kPacketTrailer;
    return bytes;
}

std::expected<void, std::string> save_sidecar(const std::filesystem::path& photo, const XmpFields& fields,
                                              bool sync_folder) {
    const std::filesystem::path path = sidecar_path(photo);
    auto existing = read_text_file(path);
    if (!existing) return std::unexpected(existing.error());
    if (existing->first == ReadOutcome::NotText) return std::unexpected(std::string(kNotText));
    std::optional<std::string_view> document;
    // A view into the string held by `existing`, which therefore has to stay in place until
    // write_sidecar has returned.
    if (existing->first == ReadOutcome::Text) document = existing->second;
    // Values merged into a damaged document would read back under the wrong names: it is kept aside
    // for the user and replaced by a new sidecar.
    if (document && !trim_unicode(*document).empty() && !is_well_formed_xml(*document)) {
        auto aside = files::move_aside(path);
        // If the damaged file cannot be moved away, saving stops here instead of overwriting it.
        if (!aside) return std::unexpected(aside.error());
        document.reset();
    }
    auto merged = write_sidecar(document, fields);
    if (!merged) return std::unexpected(merged.error());
    // A document that already carries its packet wrapper is written as it is, since packet() would
    // put a second one around it.
    const std::string bytes = merged->find("<?xpacket") != std::string::npos ? std::move(*merged) : packet(*merged);
    return files::write_atomically(path, bytes, sync_folder);
}

}  // namespace xmp

// ---- The catalog side ----

Result<std::optional<std::pair<std::string, XmpFields>>> Catalog::xmp_fields(std::int64_t photo) {
    using Found = std::optional<std::pair<std::string, XmpFields>>;
    auto row = conn_->first_row<std::string, std::int64_t, std::string, std::string, std::string, std::string,
                                std::string, std::string>(
        "SELECT path, rating, flag, label, title, caption, creator, copyright FROM photo WHERE id = ?1", photo);
    if (!row) return std::unexpected(row.error());
    // A photo without a row is an empty result and not an error, so callers can skip it.
    if (!*row) return Found();
    auto& [path, rating, flag, label, title, caption, creator, copyright] = **row;
    // Clamped before the cast to eight bits, where 256 would otherwise wrap round to 0.
    XmpFields fields{static_cast<std::uint8_t>(std::clamp<std::int64_t>(rating, 0, 5)),
                     std::move(flag),
                     std::move(label),
                     std::move(title),
                     std::move(caption),
                     std::move(creator),
                     std::move(copyright),
                     {}};
    auto keywords = conn_->rows<std::string>(
        "SELECT k.name FROM photo_keyword pk JOIN keyword k ON k.id = pk.keyword WHERE pk.photo = ?1 ORDER BY k.name",
        photo);
    if (!keywords) return std::unexpected(keywords.error());
    for (auto& [name] : *keywords) fields.keywords.push_back(std::move(name));
    return Found(std::pair{std::move(path), std::move(fields)});
}

bool Catalog::xmp_sync_enabled() {
    auto value = conn_->first_row<std::optional<std::string>>("SELECT value FROM meta WHERE key = 'xmp'");
    // Sync counts as on unless the stored value is exactly "0": a missing row, a NULL and a failed
    // query all leave it on.
    return !(value && *value && std::get<0>(**value) == "0");
}

Result<std::optional<std::pair<std::string, XmpFields>>> Catalog::sidecar_job(std::int64_t photo) {
    using Found = std::optional<std::pair<std::string, XmpFields>>;
    auto copy = conn_->first_row<std::int64_t>("SELECT copy_of IS NOT NULL FROM photo WHERE id = ?1", photo);
    if (!copy) return std::unexpected(copy.error());
    // Copies get no sidecar of their own, so they end up here together with ids that have no row.
    if (!*copy || std::get<0>(**copy) != 0) return Found();
    return xmp_fields(photo);
}

Result<void> Catalog::sync_xmp(std::int64_t photo, bool force) {
    // With `force` the setting is not consulted. When there is nothing to write the call still
    // succeeds.
    if (!force && !xmp_sync_enabled()) return {};
    auto job = sidecar_job(photo);
    if (!job) return std::unexpected(job.error());
    if (!*job) return {};
    auto saved = xmp::save_sidecar(std::filesystem::path((*job)->first), (*job)->second);
    if (!saved) return std::unexpected(CatalogError::io(saved.error()));
    return {};
}

// The result is discarded because the empty callback cannot fail and write errors are not reported
// by the batch in the first place.
void Catalog::sync_sidecars(std::span<const std::int64_t> photos) {
    (void)sync_sidecars_while(photos, [] { return Result<void>(); });
}

Result<void> Catalog::sync_sidecars_while(std::span<const std::int64_t> photos,
                                          const std::function<Result<void>()>& meanwhile) {
    // The callback runs even when there is nothing to write, so callers can rely on it being
    // called.
    if (photos.empty() || !xmp_sync_enabled()) return meanwhile();
    // One flushed write costs milliseconds of disk time, so the files are written side by side;
    // the photos of one sidecar stay together, in list order. Each folder is flushed once, after
    // its files are in place.
    std::vector<std::vector<std::pair<std::string, XmpFields>>> groups;
    std::unordered_map<std::string, std::size_t> group_of;
    std::set<std::filesystem::path> folders;
    for (const std::int64_t photo : photos) {
        auto job = sidecar_job(photo);
        // A photo whose row cannot be read is left out without stopping the rest. This loop
        // finishes all catalog reads before the tasks start, so the tasks work on copied values
        // and do not use the connection.
        if (!job || !*job) continue;
        const std::filesystem::path sidecar = xmp::sidecar_path(std::filesystem::path((*job)->first));
        folders.insert(sidecar.parent_path());
        auto [it, added] = group_of.try_emplace(sidecar.native(), groups.size());
        if (added) groups.emplace_back();
        // Photos that share a sidecar must not be written at the same time, so each group is
        // handled by one task in turn. The last photo in list order decides the owned values.
        groups[it->second].push_back(std::move(**job));
    }
    tbb::task_group writing;
    writing.run([&] {
        tbb::parallel_for(std::size_t{0}, groups.size(), [&](std::size_t i) {
            for (const auto& [path, fields] : groups[i])
                (void)xmp::save_sidecar(std::filesystem::path(path), fields, false);
        });
        // parallel_for returns once every group is finished, so no file is still to come when the
        // folders are flushed. The `false` passed to save_sidecar leaves this step to the loop
        // here.
        for (const std::filesystem::path& folder : folders) files::sync_folder(folder);
    });
    // Runs on the calling thread while the files are being written, and its result is the only one
    // returned.
    Result<void> done = meanwhile();
    // Needed even if the callback failed: the tasks hold references to `groups` and `folders`,
    // which end with this function.
    writing.wait();
    return done;
}

}  // namespace vantorel::catalog
