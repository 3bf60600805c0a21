/*
 * Exercises XMP sidecar files from the string level up to the catalog. write_sidecar and
 * parse_sidecar turn fields into a document and back, save_sidecar and read_sidecar do the same
 * with the file beside a photo, and the catalog's sync calls take the fields from its tables.
 * Several expectations compare whole documents byte for byte, so indentation, attribute order and
 * the packet wrapper cannot change without touching them. A document that cannot be merged is
 * refused and stays in place, while one that is not well-formed XML is set aside and replaced.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/xmp.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// Opens in binary mode so that bytes compare exactly, with no line-end translation. A file that
// cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content. The stream is flushed and closed when it goes out of scope, so the
// file can be read as soon as this returns.
void write_all(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The line breaks that separate the wrapper from the document belong to these constants: one ends
// the header, one starts the trailer.
constexpr std::string_view kHeader = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
constexpr std::string_view kTrailer = "\n<?xpacket end=\"w\"?>";
constexpr std::string_view kDeclarations =
    "\n   xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    "\n   xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\""
    "\n   xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    "\n   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"";

TEST(SidecarPath, ReplacesTheExtension) {
    struct Case {
        const char* photo;
        const char* sidecar;
    };
    // Just the last extension is replaced, so scan.tar.tif keeps its ".tar". The leading dot of a
    // hidden file starts no extension, nor does a dot in a folder name, and a bare trailing dot is
    // taken over.
    const Case cases[] = {
        {"/p/IMG_0001.CR2", "/p/IMG_0001.xmp"}, {"/p/scan.tar.tif", "/p/scan.tar.xmp"}, {"/p/README", "/p/README.xmp"},
        {"/p/.hidden", "/p/.hidden.xmp"},       {"/p.d/noext", "/p.d/noext.xmp"},       {"a.", "a.xmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(xmp::sidecar_path(c.photo).native(), c.sidecar) << c.photo;
}

TEST(XmlText, EscapeAndUnescape) {
    // The single quote stays as it is, which is enough as long as attribute values are written in
    // double quotes.
    EXPECT_EQ(xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // An XML parser turns raw tabs and line breaks in attribute values into spaces, so they have
    // to be written as character references to survive.
    EXPECT_EQ(xml_escape("l1\nl2\tx\ry"), "l1&#xA;l2&#x9;x&#xD;y");
    // The literal is split because \x01b would be read as one hex escape, and the length of 5
    // carries it past the NUL. Both control characters are dropped, since XML 1.0 cannot hold
    // them.
    EXPECT_EQ(xml_escape(std::string("a\x01" "b\0c", 5)), "abc");
    EXPECT_EQ(xml_escape("x\xEF\xBF\xBEy\xEF\xBF\xBDz"), "xy\xEF\xBF\xBDz");
    // Unescaping is a single pass: "&amp;lt;" gives the text "&lt;" and not "<".
    EXPECT_EQ(xml_unescape("&amp;lt; &lt;&gt;&quot;&apos;"), "&lt; <>\"'");
    EXPECT_EQ(xml_unescape("a&#xA;b&#10;c&#x41;&#x1F600;"), "a\nb\ncA\xF0\x9F\x98\x80");
    // References to characters that XML does not allow, malformed ones and unknown names stay in
    // the text as written instead of being dropped.
    EXPECT_EQ(xml_unescape("&#0; &#x1; &#xFFFE; &#xD800; &#x; &#12 &unknown;"), "&#0; &#x1; &#xFFFE; &#xD800; &#x; &#12 &unknown;");
    EXPECT_EQ(xml_unescape("&amp;#10;"), "&#10;");
}

TEST(XmpWriter, NewDocumentForDefaultFields) {
    XmpFields f;
    // A flag of "none" writes xmpDM:pick="0", whereas an empty flag leaves the attribute out. The
    // rating is written even when it is 0.
    f.flag = "none";
    auto doc = xmp::write_sidecar(std::nullopt, f);
    ASSERT_TRUE(doc) << doc.error();
    const std::string want = std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                         "  <rdf:Description rdf:about=\"\"") +
                             std::string(kDeclarations) +
                             "\n   xmp:Rating=\"0\""
                             "\n   xmpDM:pick=\"0\">\n"
                             "  </rdf:Description>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>\n";
    EXPECT_EQ(*doc, want);
}

TEST(XmpWriter, NewDocumentWithEveryProperty) {
    XmpFields f;
    // Above the range on purpose: the writer limits it to 5, while f itself keeps 9.
    f.rating = 9;
    f.label = "red";
    f.flag = "pick";
    f.title = "Harbour";
    f.caption = "A & B";
    f.creator = "Ann, Bob";
    f.copyright = "(c) \"me\"";
    // dc:subject gets the single words, with paths split at "|" and repeats removed: cat, Places,
    // Europe, Paris. lr:hierarchicalSubject gets the three entries unchanged.
    f.keywords = {"cat", "Places|Europe|Paris", "Europe"};
    // A document of nothing but white space counts as no document, so a new one is built.
    auto doc = xmp::write_sidecar("   \n", f);
    ASSERT_TRUE(doc) << doc.error();
    const std::string want = std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                         "  <rdf:Description rdf:about=\"\"") +
                             std::string(kDeclarations) +
                             "\n   xmp:Rating=\"5\""
                             "\n   xmp:Label=\"Red\""
                             "\n   xmpDM:pick=\"1\">"
                             "\n   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">Harbour</rdf:li>\n    </rdf:Alt>\n   </dc:title>"
                             "\n   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">A &amp; B</rdf:li>\n    </rdf:Alt>\n   </dc:description>"
                             "\n   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>Ann, Bob</rdf:li>\n    </rdf:Seq>\n   </dc:creator>"
                             "\n   <dc:rights>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">(c) &quot;me&quot;</rdf:li>\n    </rdf:Alt>\n   </dc:rights>"
                             "\n   <dc:subject>\n    <rdf:Bag>\n     <rdf:li>cat</rdf:li>\n     <rdf:li>Places</rdf:li>\n"
                             "     <rdf:li>Europe</rdf:li>\n     <rdf:li>Paris</rdf:li>\n    </rdf:Bag>\n   </dc:subject>"
                             "\n   <lr:hierarchicalSubject>\n    <rdf:Bag>\n     <rdf:li>cat</rdf:li>\n"
                             "     <rdf:li>Places|Europe|Paris</rdf:li>\n     <rdf:li>Europe</rdf:li>\n    </rdf:Bag>\n"
                             "   </lr:hierarchicalSubject>\n"
                             "  </rdf:Description>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>\n";
    EXPECT_EQ(*doc, want);
    XmpFields back = xmp::parse_sidecar(*doc);
    XmpFields expected = f;
    expected.rating = 5;
    // Plain words come back ahead of paths, hence the changed order. "Europe" survives although it
    // is also part of the path, because the hierarchical list names it as an entry of its own.
    expected.keywords = {"cat", "Europe", "Places|Europe|Paris"};
    EXPECT_EQ(back, expected);
}

TEST(XmpWriter, RefusesDocumentsItCannotMerge) {
    // There is no rdf:Description here to merge the fields into. In the second document the
    // attribute's quote never closes, which gives the message about a file that is cut off.
    EXPECT_EQ(xmp::write_sidecar("<x:xmpmeta/>", XmpFields{}).error(),
              "The XMP file has an unknown structure, so it was left as it is.");
    EXPECT_EQ(xmp::write_sidecar("<rdf:Description a=\"x>", XmpFields{}).error(),
              "The XMP file is cut off, so it was left as it is.");
}

TEST(XmpWriter, ClearedFieldsRemoveTheirProperties) {
    XmpFields f;
    f.label = "blue";
    f.title = "T";
    auto first = xmp::write_sidecar(std::nullopt, f);
    ASSERT_TRUE(first);
    f.label.clear();
    f.title.clear();
    // Merging into the first document has to remove what is now empty; otherwise a label cleared
    // in the catalog would live on in the file.
    auto second = xmp::write_sidecar(*first, f);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->find("xmp:Label"), std::string::npos);
    EXPECT_EQ(second->find("dc:title"), std::string::npos);
    EXPECT_EQ(second->find("xmpDM:pick"), std::string::npos);
    EXPECT_NE(second->find("xmp:Rating=\"0\""), std::string::npos);
}

TEST(XmpParser, ReadsRatingFlagAndLabel) {
    struct Case {
        const char* attributes;
        std::uint8_t rating;
        const char* flag;
        const char* label;
    };
    // A rating of -1 means rejected, unless an explicit pick value says otherwise. 4.5 rounds up
    // to 5, and spaces around a number are ignored. For the pick value the sign counts, so -7
    // rejects, but 1.5 is no whole number and sets no flag. Labels must match a known name
    // exactly: " Red" with its space and "Orange" both give none.
    const Case cases[] = {
        {R"(xmp:Rating="-1")", 0, "reject", ""},
        {R"(xmp:Rating="-1" xmpDM:pick="1")", 0, "pick", ""},
        {R"(xmp:Rating="4.5")", 5, "", ""},
        {R"(xmp:Rating="x")", 0, "", ""},
        {R"(xmp:Rating=' 3 ' xmpDM:pick="0")", 3, "none", ""},
        {R"(xmpDM:pick="-7")", 0, "reject", ""},
        {R"(xmpDM:pick="1.5")", 0, "", ""},
        {R"(xmp:Label="Purple")", 0, "", "purple"},
        {R"(xmp:Label="Orange")", 0, "", ""},
        {R"(xmp:Label=" Red")", 0, "", ""},
    };
    for (const Case& c : cases) {
        // A lone element without wrapper or namespace declarations is enough for the parser.
        const std::string doc = std::string("<rdf:Description ") + c.attributes + "/>";
        const XmpFields f = xmp::parse_sidecar(doc);
        EXPECT_EQ(f.rating, c.rating) << c.attributes;
        EXPECT_EQ(f.flag, c.flag) << c.attributes;
        EXPECT_EQ(f.label, c.label) << c.attributes;
    }
}

TEST(XmpParser, ReadsListsAndLightroomKeywords) {
    const std::string doc = R"(<rdf:Description>
  <dc:subject><rdf:Bag><rdf:li>cat</rdf:li><rdf:li>Paris</rdf:li><rdf:li>Europe</rdf:li><rdf:li>Places</rdf:li>
  <rdf:li/><rdf:li> </rdf:li><rdf:li>CAT</rdf:li></rdf:Bag></dc:subject>
  <lr:hierarchicalSubject><rdf:Bag><rdf:li>cat</rdf:li><rdf:li>Places|Europe|Paris</rdf:li></rdf:Bag></lr:hierarchicalSubject>
  <dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>B &amp; C</rdf:li></rdf:Seq></dc:creator>
  <dc:title><rdf:Alt><rdf:li xml:lang="x-default">  First  </rdf:li><rdf:li xml:lang="de">Zweite</rdf:li></rdf:Alt></dc:title>
  <dc:rights>plain &lt;text&gt;</dc:rights>
  <dc:description/>
</rdf:Description>)";
    const XmpFields f = xmp::parse_sidecar(doc);
    // Paris, Europe and Places are dropped because the flat list merely repeats the parts of the
    // path. The empty and blank entries go too, and "CAT" is a repeat of "cat" when case is
    // ignored.
    EXPECT_EQ(f.keywords, (std::vector<std::string>{"cat", "Places|Europe|Paris"}));
    EXPECT_EQ(f.creator, "Ann, B & C");
    // The x-default entry is taken, without its surrounding spaces; the German one is ignored.
    EXPECT_EQ(f.title, "First");
    EXPECT_EQ(f.copyright, "plain <text>");
    EXPECT_EQ(f.caption, "");
    // A property that is present but empty gives one empty value, while an absent one gives
    // nullopt, so callers can tell the two apart.
    EXPECT_EQ(xmp::read_values(doc, "dc:description"), (std::vector<std::string>{""}));
    EXPECT_EQ(xmp::read_values(doc, "dc:format"), std::nullopt);
}

TEST(XmpParser, ValuesSurviveAWriteAndARead) {
    XmpFields f;
    f.title = "a & <b> \"c\" 'd'";
    // The tab and line break at the end must survive although the parser trims plain spaces around
    // a value. That works when they are stored as character references and trimming comes before
    // unescaping.
    f.caption = "line 1\nline 2\t\n";
    f.keywords = {"x&y", "<z>"};
    auto doc = xmp::write_sidecar(std::nullopt, f);
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->find("'d'"), std::string::npos);
    const XmpFields back = xmp::parse_sidecar(*doc);
    EXPECT_EQ(back.title, f.title);
    EXPECT_EQ(back.caption, f.caption);
    EXPECT_EQ(back.keywords, f.keywords);
}

class SidecarFileTest : public ::testing::Test {
protected:
    TempDir dir;
    // The tests of this fixture do not create the photo itself, since its path is enough to find
    // the sidecar.
    std::filesystem::path photo = dir / "IMG_1.CR2";
    std::filesystem::path sidecar = dir / "IMG_1.xmp";
};

TEST_F(SidecarFileTest, NewSidecarIsByteExactAndStableOnRewrite) {
    XmpFields f;
    f.flag = "none";
    ASSERT_TRUE(xmp::save_sidecar(photo, f));
    // Unlike the string from write_sidecar, the document in the file has no line break after its
    // last tag, because the trailer starts with one.
    const std::string want = std::string(kHeader) +
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "  <rdf:Description rdf:about=\"\"" +
                             std::string(kDeclarations) +
                             "\n   xmp:Rating=\"0\""
                             "\n   xmpDM:pick=\"0\">\n"
                             "  </rdf:Description>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>" +
                             std::string(kTrailer);
    EXPECT_EQ(read_all(sidecar), want);
    // The second save merges into the first file. It must recognise the wrapper and its own
    // properties, or the file would grow with each save.
    ASSERT_TRUE(xmp::save_sidecar(photo, f));
    EXPECT_EQ(read_all(sidecar), want);
    EXPECT_EQ(xmp::read_sidecar(photo), f);
    // Nothing but the sidecar is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(SidecarFileTest, SidecarOfAnotherProgramKeepsWhatItDoesNotOwn) {
    const std::string theirs =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other 1.0\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <!-- written elsewhere -->\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "    crs:Exposure2012=\"+0.50\"\n"
        "    xmp:CreatorTool=\"Other\">\n"
        "    <xmp:Rating>2</xmp:Rating>\n"
        "    <dc:title>\n"
        "     <rdf:Alt>\n"
        "      <rdf:li xml:lang=\"x-default\">Old</rdf:li>\n"
        "      <rdf:li xml:lang=\"fr\">Vieux</rdf:li>\n"
        "     </rdf:Alt>\n"
        "    </dc:title>\n"
        "    <dc:format>image/x-canon-cr2</dc:format>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    // The rating is a child element in this file, not an attribute as the writer makes it, and it
    // has to be read all the same.
    write_all(sidecar, theirs);
    auto read = xmp::read_sidecar(photo);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rating, 2);
    EXPECT_EQ(read->title, "Old");

    XmpFields f;
    f.rating = 4;
    f.title = "New";
    ASSERT_TRUE(xmp::save_sidecar(photo, f));
    // The comment, the crs attribute, the creator tool and dc:format stay as they were. The rating
    // element is replaced by an attribute, and the whole title goes, including its French entry.
    // Just the two namespaces that were not declared are added, after the existing attributes, and
    // with no flag set there is no pick attribute.
    const std::string want =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Other 1.0\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <!-- written elsewhere -->\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "    crs:Exposure2012=\"+0.50\"\n"
        "    xmp:CreatorTool=\"Other\"\n"
        "   xmlns:xmpDM=\"http://ns.adobe.com/xmp/1.0/DynamicMedia/\"\n"
        "   xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\"\n"
        "   xmp:Rating=\"4\">\n"
        "   <dc:title>\n"
        "    <rdf:Alt>\n"
        "     <rdf:li xml:lang=\"x-default\">New</rdf:li>\n"
        "    </rdf:Alt>\n"
        "   </dc:title>\n"
        "    <dc:format>image/x-canon-cr2</dc:format>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    EXPECT_EQ(read_all(sidecar), want);
    // Saving the same fields again must not move or repeat anything.
    ASSERT_TRUE(xmp::save_sidecar(photo, f));
    EXPECT_EQ(read_all(sidecar), want);
}

TEST_F(SidecarFileTest, ByteOrderMarkIsDroppedAndAWrapperAdded) {
    // The self-closed element has to be opened into a start and end tag. The file had no packet
    // wrapper, so one is added, and its last line break gives way to the one in the trailer.
    write_all(sidecar, "\xEF\xBB\xBF<rdf:Description/>\n");
    ASSERT_TRUE(xmp::save_sidecar(photo, XmpFields{}));
    EXPECT_EQ(read_all(sidecar), std::string(kHeader) + "<rdf:Description" + std::string(kDeclarations) +
                                     "\n   xmp:Rating=\"0\">\n  </rdf:Description>" + std::string(kTrailer));
}

TEST_F(SidecarFileTest, SidecarThatIsNotUtf8IsReportedAndLeftAlone) {
    // The explicit length is needed because the text holds NUL bytes, at which a plain literal
    // would end.
    const std::string utf16("\xFF\xFE<\0r\0d\0f\0", 10);
    write_all(sidecar, utf16);
    auto saved = xmp::save_sidecar(photo, XmpFields{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The XMP file is not UTF-8 text, so it was left as it is.");
    EXPECT_EQ(read_all(sidecar), utf16);
    EXPECT_EQ(xmp::read_sidecar(photo), std::nullopt);
}

TEST_F(SidecarFileTest, RefusedDocumentLeavesTheFileUntouched) {
    // This is well-formed XML but has no rdf:Description, so it is refused in place and not set
    // aside as damaged.
    write_all(sidecar, "<x:xmpmeta/>");
    auto saved = xmp::save_sidecar(photo, XmpFields{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The XMP file has an unknown structure, so it was left as it is.");
    EXPECT_EQ(read_all(sidecar), "<x:xmpmeta/>");
}

TEST(XmlCheck, WellFormedDocumentsAndDamagedOnes) {
    struct Case {
        std::string_view text;
        bool well_formed;
    };
    // The accepted cases cover a byte order mark, comments, CDATA, both quote styles and a ">"
    // inside a quoted DOCTYPE value. The rejected ones include a second root element, text outside
    // the root, a repeated attribute, missing space between attributes, and references that are
    // incomplete. A document that defines its own entity also counts as not well formed here.
    const Case cases[] = {
        {"<a/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c --><a x='1' y=\"&amp;&#38;&#x26;\"><b>t &lt; u</b><![CDATA[<&]]></a>\n<?pi?>", true},
        {"<!DOCTYPE a SYSTEM \"x>y\"><a></a>", true},
        {"<?xpacket begin=\"\" id=\"W\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:Description/></x:xmpmeta><?xpacket end=\"w\"?>", true},
        {"", false},
        {"text", false},
        {"<a>", false},
        {"<a></b>", false},
        {"<a><b></a></b>", false},
        {"<x:xmpmeta><dc:title><rdf:Description dc:rights=\"c\"/></x:xmpmeta>", false},  // an unclosed element
        {"<a/><b/>", false},
        {"<a x=1/>", false},
        {"<a x=\"1\"y=\"2\"/>", false},
        {"<a x=\"1\" x=\"2\"/>", false},
        {"<a x=\"<\"/>", false},
        {"<a>&amp</a>", false},
        {"<a>&;</a>", false},
        {"<a>&#xZ;</a>", false},
        {"<a><!-- open </a>", false},
        {"<a><![CDATA[ open </a>", false},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
        {"<a/>text", false},
        {"<1a/>", false},
        {"</a>", false},
    };
    for (const Case& c : cases) EXPECT_EQ(xmp::is_well_formed_xml(c.text), c.well_formed) << c.text;
}

TEST_F(SidecarFileTest, DamagedSidecarIsKeptAsideAndAFreshOneWritten) {
    // An unclosed dc:title before rdf:Description: a merge would put the copyright inside the title.
    const std::string damaged =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<dc:title><rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
    write_all(sidecar, damaged);
    XmpFields f;
    f.title = "Title";
    f.copyright = "(c) Me";
    f.rating = 2;
    // The save succeeds without merging: the old file is renamed or copied aside and the new one
    // is built from f alone.
    ASSERT_TRUE(xmp::save_sidecar(photo, f));
    EXPECT_EQ(xmp::read_sidecar(photo), f);
    EXPECT_TRUE(xmp::is_well_formed_xml(read_all(sidecar)));
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("IMG_1.xmp.damaged-")) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    // The time stamp in the name varies from run to run, so just its length is compared with a
    // sample.
    EXPECT_EQ(aside[0].filename().string().size(), std::string_view("IMG_1.xmp.damaged-20261221T093000Z").size());
    EXPECT_EQ(read_all(aside[0]), damaged);
}

TEST_F(SidecarFileTest, FifoIsNeitherReadNorReplaced) {
    // Opening a FIFO for reading normally blocks until someone writes to it, so the file type has
    // to be dealt with before any read, or this test would hang.
    ASSERT_EQ(::mkfifo(sidecar.c_str(), 0600), 0);
    EXPECT_EQ(xmp::read_sidecar(photo), std::nullopt);
    EXPECT_FALSE(xmp::save_sidecar(photo, XmpFields{}));
    EXPECT_TRUE(std::filesystem::is_fifo(sidecar));
}

class SyncTest : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    std::filesystem::path photo = dir / "a.jpg";

    // Photo 1 has a rating of 7, above the limit of 5, and two keywords. Photo 2 is a virtual copy
    // that shares the path of photo 1, so a sidecar written for it would land on the same a.xmp.
    void SetUp() override {
        auto stmt = cat.conn().prepare(
            "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, rating, flag, label, title, creator) "
            "VALUES (1, ?1, 'a.jpg', 'a.jpg', 'jpg', ?2, 'image', 0, 7, 'reject', 'green', 'T', 'Me')");
        ASSERT_TRUE(stmt);
        ASSERT_TRUE(stmt->bind_all(photo.native(), dir.path().native()));
        ASSERT_TRUE(stmt->run());
        exec(cat.conn(),
             "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, copy_of) "
             "SELECT 2, path, name, name_key, ext, folder, kind, 0, 1 FROM photo WHERE id = 1;"
             "INSERT INTO keyword(id, name) VALUES (1, 'b'), (2, 'A|x');"
             "INSERT INTO photo_keyword VALUES (1, 1), (1, 2);");
    }
};

TEST_F(SyncTest, FieldsComeFromThePhotoRow) {
    auto fields = cat.xmp_fields(1);
    ASSERT_TRUE(fields) << fields.error().text();
    ASSERT_TRUE(*fields);
    EXPECT_EQ((*fields)->first, photo.native());
    XmpFields want;
    want.rating = 5;
    want.flag = "reject";
    want.label = "green";
    want.title = "T";
    want.creator = "Me";
    // The keywords do not follow the order of their ids, in which "b" would come first.
    want.keywords = {"A|x", "b"};
    EXPECT_EQ((*fields)->second, want);
    auto none = cat.xmp_fields(9);
    // An unknown photo is a success without fields and not an error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// A sidecar written without the keyword that cannot be read would drop it from the file.
TEST_F(SyncTest, AnUnreadableKeywordFailsTheFieldsAndWritesNoSidecar) {
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (3, X'FF'); INSERT INTO photo_keyword VALUES (1, 3);");
    auto fields = cat.xmp_fields(1);
    ASSERT_FALSE(fields);
    EXPECT_EQ(fields.error().text(), "sqlite error: column 0 (name) holds blob where text is expected");
    // The second argument forces the sync, so the failure comes from the keyword and not from a
    // setting.
    EXPECT_FALSE(cat.sync_xmp(1, true));
    EXPECT_FALSE(std::filesystem::exists(dir / "a.xmp"));
}

TEST_F(SyncTest, SyncWritesUnlessTurnedOffOrAVirtualCopy) {
    const auto sidecar = dir / "a.xmp";
    exec(cat.conn(), "INSERT INTO meta(key, value) VALUES ('xmp', 'false')");
    // The value 'false' does not turn the sync off, but '0' below does.
    EXPECT_TRUE(cat.xmp_sync_enabled());
    exec(cat.conn(), "UPDATE meta SET value = '0' WHERE key = 'xmp'");
    EXPECT_FALSE(cat.xmp_sync_enabled());
    // With the setting off and no force, the call succeeds and writes nothing.
    ASSERT_TRUE(cat.sync_xmp(1));
    EXPECT_FALSE(std::filesystem::exists(sidecar));
    // Force overrides the setting but not the rule for copies, which get no sidecar.
    ASSERT_TRUE(cat.sync_xmp(2, true));
    EXPECT_FALSE(std::filesystem::exists(sidecar));
    // An unknown id is quietly accepted. The next call writes although the setting is still '0',
    // because it is forced.
    ASSERT_TRUE(cat.sync_xmp(9, true));
    ASSERT_TRUE(cat.sync_xmp(1, true));
    auto read = xmp::read_sidecar(photo);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rating, 5);
    EXPECT_EQ(read->flag, "reject");
    EXPECT_EQ(read->keywords, (std::vector<std::string>{"b", "A|x"}));
}

TEST_F(SyncTest, BatchWritesBesideTheCatalogWorkAndGivesItsResult) {
    const std::int64_t ids[] = {1, 2};
    int runs = 0;
    // The work fails on purpose. Its error must come back unchanged, and the checks below show
    // that the sidecar of photo 1 is written all the same.
    auto failed = cat.sync_sidecars_while(ids, [&] {
        ++runs;
        return Result<void>(std::unexpected(CatalogError::io("stop")));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "io error: stop");
    EXPECT_EQ(runs, 1);
    auto read = xmp::read_sidecar(photo);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rating, 5);
    EXPECT_EQ(read->keywords, (std::vector<std::string>{"b", "A|x"}));

    // Turned off: the catalog work still runs, no file is written.
    std::filesystem::remove(dir / "a.xmp");
    exec(cat.conn(), "INSERT INTO meta(key, value) VALUES ('xmp', '0')");
    EXPECT_TRUE(cat.sync_sidecars_while(ids, [&] {
        ++runs;
        return Result<void>();
    }));
    // The counter carries on from the first batch, so 2 means that the work ran once more.
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.xmp"));
}

TEST_F(SyncTest, RefusalIsAnIoError) {
    // Well formed but without an rdf:Description, so the save refuses it. The catalog passes the
    // message on with "io error: " in front.
    write_all(dir / "a.xmp", "<x:xmpmeta>no description here</x:xmpmeta>");
    auto synced = cat.sync_xmp(1, true);
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.error().text(), "io error: The XMP file has an unknown structure, so it was left as it is.");
}

}  // namespace
