#pragma once

// XMP sidecars beside photo files: the nine properties this system owns, merged into whatever
// else the document holds.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::catalog {

struct XmpFields {
    std::uint8_t rating = 0;
    std::string flag;   // "pick", "reject", "none", or empty when no flag is stated
    std::string label;  // lower case colour name, empty for none
    std::string title;
    std::string caption;
    std::string creator;
    std::string copyright;
    std::vector<std::string> keywords;  // levels joined by "|"

    bool operator==(const XmpFields&) const = default;
};

// "&" "<" ">" and the double quote as entities; TAB, LF and CR as character references;
// characters XML 1.0 forbids are left out.
std::string xml_escape(std::string_view text);
// The five named entities and numeric references to characters XML allows; others stay as they are.
std::string xml_unescape(std::string_view text);

namespace xmp {

// The photo's path with its extension replaced by "xmp" ("IMG_1.CR2" -> "IMG_1.xmp").
std::filesystem::path sidecar_path(const std::filesystem::path& photo);

// The document with the owned properties written anew from `fields`; the new-document template
// when there is no document or only white space. Refused with a message when the document has no
// rdf:Description or its start tag is cut off.
std::expected<std::string, std::string> write_sidecar(std::optional<std::string_view> existing, const XmpFields& fields);

// Whether the text is one well-formed XML 1.0 document (a byte-order mark, the prolog's declarations,
// comments and processing instructions allowed, a document type declaration without an internal
// subset): matched tags, quoted and distinct attributes, references in text and values. Names and
// characters are not checked against XML's tables.
bool is_well_formed_xml(std::string_view text);

// The document without white space at its ends, wrapped in the XMP packet header and trailer, each
// on a line of its own.
std::string packet(std::string_view document);

// The owned values found anywhere in the document; absent ones stay empty.
XmpFields parse_sidecar(std::string_view document);

// The fields of the photo's sidecar; none when it is missing or not UTF-8 text.
std::optional<XmpFields> read_sidecar(const std::filesystem::path& photo);

// Merges the fields into the photo's sidecar (a new one when missing), wrapped in an XMP packet,
// written through a temporary file. An existing sidecar that cannot be read as UTF-8 text is left
// as it is and reported; one that is not well-formed XML is kept aside as
// "<name>.damaged-<UTC time>" and a new sidecar written in its place. Without `sync_folder` the
// caller flushes the folder afterwards (files::sync_folder), once for a batch.
std::expected<void, std::string> save_sidecar(const std::filesystem::path& photo, const XmpFields& fields,
                                              bool sync_folder = true);

// Internal pieces, offered for tests.
struct AttributeHit {
    std::size_t start;  // with the white space before the name
    std::size_t end;    // after the closing quote
    std::string value;  // unescaped
};
std::optional<AttributeHit> find_attribute(std::string_view document, std::string_view name);
std::optional<std::pair<std::size_t, std::size_t>> find_element(std::string_view document, std::string_view name);
std::optional<std::vector<std::string>> read_values(std::string_view document, std::string_view name);
enum class ListKind : std::uint8_t { Alt, Seq, Bag };
std::string list_element(std::string_view name, ListKind kind, const std::vector<std::string>& values);

}  // namespace xmp

}  // namespace vantorel::catalog
