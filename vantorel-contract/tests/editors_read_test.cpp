/*
 * Reads editor lists from JSON text and writes them back, comparing whole values on the way in and
 * exact bytes on the way out. The reading table pairs a text with either a list or no value, where
 * no value means the whole text is refused, even if only one entry or one trailing character is at
 * fault. The writing test feeds the reader's result into the writer, so a default filled in while
 * reading has to show up in the written text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vantorel/contract/settings.hpp"

namespace {

using namespace vantorel;

// The backslashes matter: the path holds single ones, and the written JSON must double them. The
// writing test compares against this same value both directly and after a read.
const Editor kKrita{"Krita", "C:\\Program Files\\Krita (x64)\\bin\\krita.exe", 16, ColorSpace::AdobeRgb,
                    ExportFormat::Tiff};

TEST(EditorsRead, FileTextsGiveTheListOrAreRejectedWhole) {
    struct Case {
        std::string text;
        std::optional<std::vector<Editor>> expected;  // none: rejected
    };
    const Editor a{"A", "/a", 8, ColorSpace::Srgb, ExportFormat::Psd};
    // Same as the editor above except for the format: an entry that leaves the format out must
    // read as Tiff, while a missing name, path, bits or space is refused.
    const Editor a_tiff{"A", "/a", 8, ColorSpace::Srgb, ExportFormat::Tiff};
    const Editor gimp{"GIMP", "/usr/bin/gimp", 16, ColorSpace::ProPhoto, ExportFormat::Tiff};
    // Unknown keys are skipped, nested values included, but a repeated known key is refused even
    // when both values agree. Entries may also be arrays in field order, where four items take the
    // Tiff default and three or six are refused. Bits must be a whole JSON number in range, so
    // 300, -1, 1.5 and the string "16" fail. Of the two texts with xff, the first holds a
    // backslash escape that JSON lacks, the second a raw byte that is not UTF-8.
    const Case cases[] = {
        {"[]", std::vector<Editor>{}},
        {" \t\r\n[ \n] \r\n\t", std::vector<Editor>{}},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb","format":"Psd"}])", std::vector{a}},
        {" [ { \"name\" : \"A\" , \"path\" : \"/a\" , \"bits\" : 8 , \"space\" : \"Srgb\" , \"format\" : \"Psd\" } ] ",
         std::vector{a}},
        {"\xEF\xBB\xBF[]", std::nullopt},
        {"[] x", std::nullopt},
        {"[],", std::nullopt},
        {"x[]", std::nullopt},
        {R"([{"path":"/a","bits":8,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","bits":8,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb"}])", std::vector{a_tiff}},
        {R"([{"name":"A","name":"B","path":"/a","bits":8,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb","format":"Psd","format":"Psd"}])", std::nullopt},
        {R"([{"x":[1,{"y":null}],"name":"A","path":"/a","bits":8,"space":"Srgb","format":"Psd","z":"q"}])",
         std::vector{a}},
        {R"([["A","/a",8,"Srgb","Psd"]])", std::vector{a}},
        {R"([["A","/a",8,"Srgb"]])", std::vector{a_tiff}},
        {R"([["A","/a",8]])", std::nullopt},
        {R"([["A","/a",8,"Srgb","Psd","Psd"]])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":300,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":-1,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":1.5,"space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":"16","space":"Srgb"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"sRGB"}])", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb","format":"TIFF"}])", std::nullopt},
        {R"([{"name":1,"path":"/a","bits":8,"space":"Srgb"}])", std::nullopt},
        {"[{\"name\":\"A\\xff\",\"path\":\"/a\",\"bits\":8,\"space\":\"Srgb\"}]", std::nullopt},
        {"[{\"name\":\"\xff\",\"path\":\"/a\",\"bits\":8,\"space\":\"Srgb\"}]", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb"},])", std::nullopt},
        {R"({"name":"A","path":"/a","bits":8,"space":"Srgb"})", std::nullopt},
        {"", std::nullopt},
        {"[", std::nullopt},
        {R"([{"name":"A","path":"/a","bits":8,"space":"Srgb","format":"Psd"},)"
         R"({"name":"GIMP","path":"/usr/bin/gimp","bits":16,"space":"ProPhoto"}])",
         std::vector{a, gimp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = read_editors_json(c.text);
        if (!c.expected) {
            EXPECT_FALSE(got);
            // A refused text has no list, so the comparison below must not be reached.
            continue;
        }
        // A failure here ends the whole test, not just this case, because the next line
        // dereferences the result.
        ASSERT_TRUE(got) << got.error().text();
        EXPECT_EQ(*got, *c.expected);
    }
}

// These defaults belong to editors made in code. An entry read from text has no default for bits
// or space.
TEST(EditorsRead, NewEditorsAreSixteenBitTiffInAdobeRgb) {
    const Editor e = Editor::new_("gimp-2.10", "/opt/gimp");
    EXPECT_EQ(e, (Editor{"gimp-2.10", "/opt/gimp", 16, ColorSpace::AdobeRgb, ExportFormat::Tiff}));
}

// Pins key order, two-space indentation and the missing final newline. An empty list stays on one
// line as a bare pair of brackets.
TEST(EditorsWrite, BytesOfTheFile) {
    EXPECT_EQ(editors_to_pretty_json({}), "[]");
    const std::string krita = "[\n"
                              "  {\n"
                              "    \"name\": \"Krita\",\n"
                              "    \"path\": \"C:\\\\Program Files\\\\Krita (x64)\\\\bin\\\\krita.exe\",\n"
                              "    \"bits\": 16,\n"
                              "    \"space\": \"AdobeRgb\",\n"
                              "    \"format\": \"Tiff\"\n"
                              "  }\n"
                              "]";
    EXPECT_EQ(editors_to_pretty_json(std::span(&kKrita, 1)), krita);
    // Read without "format", written back with "Tiff".
    auto read = read_editors_json(R"([{"name":"Krita","path":"C:\\Program Files\\Krita (x64)\\bin\\krita.exe",)"
                                  R"("bits":16,"space":"AdobeRgb"}])");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(editors_to_pretty_json(*read), krita);
    // The name contains a quote and a line break, so the second entry also proves that names are
    // escaped.
    const Editor two[] = {kKrita, Editor{"Q\"\n", "/q", 8, ColorSpace::Rec2020, ExportFormat::Psd}};
    // Cutting the last two characters, the line break and the closing bracket, leaves the text
    // ending at the first entry's brace, ready for the comma and the second entry.
    EXPECT_EQ(editors_to_pretty_json(two), krita.substr(0, krita.size() - 2) +
                                               ",\n"
                                               "  {\n"
                                               "    \"name\": \"Q\\\"\\n\",\n"
                                               "    \"path\": \"/q\",\n"
                                               "    \"bits\": 8,\n"
                                               "    \"space\": \"Rec2020\",\n"
                                               "    \"format\": \"Psd\"\n"
                                               "  }\n"
                                               "]");
}

}  // namespace
