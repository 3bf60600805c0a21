/*
 * Checks the reading of Lightroom preset files from disk to finished recipe, then the text helpers
 * below that. The file tests write small XMP, lrtemplate and binary files into a temporary
 * directory, call read_preset_file, and compare name, edits, geometry, notes or the error message.
 * Later tests call the XMP attribute reader, the list helpers, the title rule and the packet
 * finder directly on strings. The last test feeds cut, altered and very deep text through
 * read_everything, which checks rules that must hold for whatever the input is.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/catalog/lightroom/presets.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog::lightroom;
using vantorel::testing::TempDir;

// The bytes of a literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // The array length counts the closing NUL, hence N - 1. Building the string from the pointer
    // alone would stop at the first NUL inside the literal and cut the binary fixtures short.
    return std::string(literal, N - 1);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode keeps the bytes as given, and opening truncates, so a case may reuse a file
    // name. The stream closes when the function returns, so a reader called next finds the whole
    // content.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// An XMP preset as Lightroom writes it: settings as attributes of rdf:Description, lists and
// the name as elements inside it.
std::string xmp_packet(std::string_view attributes, std::string_view elements = {}) {
    // The attributes go straight behind crs:Version="15.0" inside the open tag, so they must begin
    // with white space. PresetType and Version are crs settings too but give no edit, which is why
    // a packet with no arguments counts as having no adjustments.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
           "    crs:PresetType=\"Normal\"\n"
           "    crs:Version=\"15.0\"" +
           std::string(attributes) + ">\n" + std::string(elements) +
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>\n";
}

std::string alt_name(std::string_view name) {
    // An empty name is still a crs:Name element with an item in it, which lets a case check that
    // the file's stem is used instead.
    return "   <crs:Name>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">" + std::string(name) +
           "</rdf:li>\n    </rdf:Alt>\n   </crs:Name>\n";
}

// Comparing the JSON text covers the full parameter set, so a parameter changed by mistake shows
// up as well.
std::string edit_params(const Edit& edit) { return json::to_string(edit.params); }

std::string params_with(std::string_view tool, std::string_view key, json::Value value) {
    // Starting from the tool's defaults states that the named key is the one difference.
    json::Object params = tools::default_params(tool);
    params.insert_or_assign(std::string(key), std::move(value));
    return json::to_string(params);
}

// The name comes from crs:Name, cut behind the equals sign when it starts with $$$, and otherwise
// from the file name without its extension. Settings may be attributes or elements, in either kind
// of quote. The packet is also found behind other text, between binary bytes, and in a file with
// no extension.
TEST(LightroomPresetFiles, ReadsXmpPresets) {
    struct Case {
        const char* file;
        std::string bytes;
        std::string name;
        std::vector<std::string> tools;
    };
    const Case cases[] = {
        {"Look.xmp", xmp_packet("\n    crs:Exposure2012=\"+0.50\"", alt_name("My look")), "My look", {"light"}},
        {"Look.xmp", xmp_packet("", "   <crs:Exposure2012>+0.50</crs:Exposure2012>\n" + alt_name("$$$/AgLibrary/Name=Soft")),
         "Soft", {"light"}},
        {"Warm.xmp", xmp_packet("\n    crs:Exposure2012='+0.50'"), "Warm", {"light"}},
        {"Warm.XMP", xmp_packet("\n    crs:Exposure2012=\"0.5\" crs:ConvertToGrayscale=\"True\""), "Warm",
         {"light", "bw"}},
        {"Named.xmp", xmp_packet("\n    crs:Exposure2012=\"0.5\"", alt_name("")), "Named", {"light"}},
        {"Packet.txt", "notes before\n" + xmp_packet("\n    crs:Exposure2012=\"0.5\""), "Packet", {"light"}},
        {"Embedded.dng",
         bytes("II*\0\x08\0\0\0\xFF\xFE") + xmp_packet("\n    crs:Exposure2012=\"0.5\"") +
             bytes("\0\x01\x02"),
         "Embedded", {"light"}},
        {"noext", xmp_packet("\n    crs:Exposure2012=\"0.5\""), "noext", {"light"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir / c.file;
        write_file(path, c.bytes);
        const auto preset = read_preset_file(path);
        // Stops the test here on failure, because the lines below read through preset.
        ASSERT_TRUE(preset) << c.file << ": " << preset.error();
        EXPECT_EQ(preset->name, c.name) << c.file;
        std::vector<std::string> tools;
        for (const Edit& e : preset->recipe.edits) tools.push_back(e.tool);
        EXPECT_EQ(tools, c.tools) << c.file;
        // Guards the access to edits[0] below.
        ASSERT_FALSE(preset->recipe.edits.empty());
        // "+0.50" and "0.5" must both arrive as the number 0.5.
        EXPECT_EQ(edit_params(preset->recipe.edits[0]), params_with("light", "exposure", 0.5)) << c.file;
        EXPECT_TRUE(preset->not_brought_over.empty()) << c.file;
    }
}

// Curve points are scaled from 0..255 to 0..1: the item "128, 140" becomes 128/255 = 0.50196 and
// 140/255 = 0.54902. White balance "As Shot" adds neither an edit nor a note, while the enabled
// lens profile adds a note.
TEST(LightroomPresetFiles, ToneCurvesAndNotesFromXmp) {
    const std::string curve =
        "   <crs:ToneCurvePV2012>\n    <rdf:Seq>\n     <rdf:li>0, 0</rdf:li>\n     <rdf:li>128, 140</rdf:li>\n"
        "     <rdf:li>255, 255</rdf:li>\n    </rdf:Seq>\n   </crs:ToneCurvePV2012>\n";
    TempDir dir;
    write_file(dir / "Curve.xmp", xmp_packet("\n    crs:LensProfileEnable=\"1\" crs:WhiteBalance=\"As Shot\"", curve));
    const auto preset = read_preset_file(dir / "Curve.xmp");
    ASSERT_TRUE(preset) << preset.error();
    ASSERT_EQ(preset->recipe.edits.size(), 1u);
    EXPECT_EQ(edit_params(preset->recipe.edits[0]),
              params_with("curves", "rgb",
                          json::Array{json::Array{0.0, 0.0}, json::Array{0.5019607843137255, 0.5490196078431373},
                                      json::Array{1.0, 1.0}}));
    EXPECT_EQ(preset->not_brought_over, std::vector<std::string>{"lens profile"});

    // Items that are no number pairs keep the list as text, so no curve comes over.
    const std::string letters =
        "   <crs:ToneCurvePV2012>\n    <rdf:Seq>\n     <rdf:li>a, b</rdf:li>\n     <rdf:li>255, 255</rdf:li>\n"
        "    </rdf:Seq>\n   </crs:ToneCurvePV2012>\n";
    // The exposure gives the preset one usable edit. With the unreadable curve alone it would be
    // refused for having no adjustments, and the test could not see that the curve was dropped.
    write_file(dir / "Letters.xmp", xmp_packet("\n    crs:Exposure2012=\"1\"", letters));
    const auto lettered = read_preset_file(dir / "Letters.xmp");
    ASSERT_TRUE(lettered) << lettered.error();
    ASSERT_EQ(lettered->recipe.edits.size(), 1u);
    EXPECT_EQ(lettered->recipe.edits[0].tool, "light");
}

TEST(LightroomPresetFiles, CropKeysAreNeverApplied) {
    TempDir dir;
    write_file(dir / "Crop.xmp",
               xmp_packet("\n    crs:HasCrop=\"True\" crs:CropLeft=\"0.1\" crs:CropTop=\"0.2\" crs:CropRight=\"0.9\""
                          " crs:CropBottom=\"0.7\" crs:CropAngle=\"3\" crs:PerspectiveRotate=\"2\""));
    const auto preset = read_preset_file(dir / "Crop.xmp");
    ASSERT_TRUE(preset) << preset.error();
    // CropAngle 3 must leave no trace: the angle is PerspectiveRotate's 2, not the sum 5, and the
    // crop stays at its default. Changed geometry is enough for the preset to be accepted without
    // any edit.
    Geometry expected;
    expected.angle = 2;
    EXPECT_EQ(preset->recipe.geometry, expected);
    EXPECT_TRUE(preset->recipe.edits.empty());
}

// The settings table is the value of a key named settings, so the word inside the strings of note
// and other must not match, while line breaks around the equals sign are fine. The first settings
// table decides: in Empty it is {}, and the filled one nested further on is not used. A title that
// is not a plain string, such as LOC "x", falls back to the file's stem. Settings that are present
// but neutral give a different message from settings that are absent.
TEST(LightroomPresetFiles, ReadsLrtemplatePresets) {
    struct Case {
        const char* file;
        std::string text;
        std::string name;  // empty: the message below
        std::string message;
    };
    // Closes the value table and the outer one, so a case's text ends inside value.
    const std::string tail = "\n\t},\n\tversion = 0,\n}\n";
    const Case cases[] = {
        {"Soft.lrtemplate",
         "s = {\n\tid = \"8F3C\",\n\tinternalName = \"Soft\",\n\ttitle = \"$$$/Presets/Soft=Soft look\",\n"
         "\ttype = \"Develop\",\n\tvalue = {\n\t\tsettings = {\n\t\t\tExposure2012 = 0.5,\n\t\t\tProcessVersion = \"11.0\",\n"
         "\t\t},\n\t\tuuid = \"8F3C\"," + tail,
         "Soft look", ""},
        {"Mentions.lrtemplate",
         "s = {\n\ttitle = \"Mentions\",\n\tnote = \"these settings\",\n\tother = 'settings',\n\tvalue = {\n"
         "\t\tsettings\n\t\t =\n\t\t{ Exposure2012 = 0.5 }," + tail,
         "Mentions", ""},
        {"Stem.lrtemplate", "s = {\n\ttitle = LOC \"x\",\n\tvalue = {\n\t\tsettings = { Exposure2012 = 0.5 }," + tail,
         "Stem", ""},
        {"Empty.lrtemplate",
         "s = {\n\ttitle = \"Empty\",\n\tvalue = {\n\t\tsettings = {},\n\t\tmore = { settings = { Exposure2012 = 1 } },"
             + tail,
         "", "This file has no Lightroom Develop settings."},
        {"Plain.LRTEMPLATE", "s = { title = 'Plain', value = { settings = { Vibrance = 0 } } }", "",
         "\xE2\x80\x9CPlain\xE2\x80\x9D has no adjustments Vantorel can use."},
        {"None.lrtemplate", "s = { title = 'None', value = { } }", "", "This file has no Lightroom Develop settings."},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / c.file, c.text);
        const auto preset = read_preset_file(dir / c.file);
        if (c.name.empty()) {
            ASSERT_FALSE(preset) << c.file;
            EXPECT_EQ(preset.error(), c.message) << c.file;
            // The checks below need a preset, and a case that expects an error has none.
            continue;
        }
        ASSERT_TRUE(preset) << c.file << ": " << preset.error();
        EXPECT_EQ(preset->name, c.name) << c.file;
        ASSERT_EQ(preset->recipe.edits.size(), 1u) << c.file;
        EXPECT_EQ(edit_params(preset->recipe.edits[0]), params_with("light", "exposure", 0.5)) << c.file;
    }
}

TEST(LightroomPresetFiles, Messages) {
    TempDir dir;
    write_file(dir / "Warm.xmp", xmp_packet(""));
    // Settings text outside an x:xmpmeta element does not count in a binary file, and neither does
    // the unclosed packet in Cut.dng.
    write_file(dir / "Photo.dng", bytes("II*\0\x08\0\0\0 crs:Exposure2012=\"1\""));
    write_file(dir / "Cut.dng", "<x:xmpmeta crs:Exposure2012=\"1\"");
    write_file(dir / "Nothing.xmp", "<x:xmpmeta><rdf:Description about=\"\"/></x:xmpmeta>");
    // Both values are present but neutral: exposure 0, and sharpness 40, which is treated as
    // Lightroom's default.
    write_file(dir / "Neutral.xmp", xmp_packet("\n    crs:Exposure2012=\"0\" crs:Sharpness=\"40\""));
    // The byte FF is not valid UTF-8. The message must still be, so it shows the replacement
    // character, bytes EF BF BD.
    write_file(dir / "Bad\xFF.xmp", xmp_packet(""));
    // A folder with a preset's extension must give a read error, not an empty preset.
    std::filesystem::create_directory(dir / "Folder.xmp");

    const std::string quote_open = "\xE2\x80\x9C";
    const std::string quote_close = "\xE2\x80\x9D";
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "Warm.xmp", quote_open + "Warm" + quote_close + " has no adjustments Vantorel can use."},
        {dir / "Neutral.xmp", quote_open + "Neutral" + quote_close + " has no adjustments Vantorel can use."},
        {dir / "Bad\xFF.xmp", quote_open + "Bad\xEF\xBF\xBD" + quote_close + " has no adjustments Vantorel can use."},
        {dir / "Photo.dng", "This file has no Lightroom Develop settings."},
        {dir / "Cut.dng", "This file has no Lightroom Develop settings."},
        {dir / "Nothing.xmp", "This file has no Lightroom Develop settings."},
        {dir / "Missing.xmp", "Could not read " + (dir / "Missing.xmp").string() + ": No such file or directory"},
        {dir / "Folder.xmp", "Could not read " + (dir / "Folder.xmp").string() + ": Is a directory"},
    };
    for (const Case& c : cases) {
        const auto preset = read_preset_file(c.path);
        ASSERT_FALSE(preset) << c.path;
        EXPECT_EQ(preset.error(), c.message) << c.path;
    }
}

// Here the first occurrence of a name wins, the reverse of the Lua text, where the last one does.
// An empty attribute stores an empty string but an empty element stores nothing. Once an element
// is read, names inside it are skipped, whereas an element with no closing tag is passed over and
// the names behind it still count. A Seq or Bag becomes numbers if its items are numeric, and
// otherwise keeps its markup as text without unescaping.
TEST(LightroomXmpSettings, ReadsAttributesAndElements) {
    using Numbers = SettingValue::Numbers;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, SettingValue>> expected;
    };
    const Case cases[] = {
        {"attributes in both quotes, unescaped", "<d crs:A=\"a&amp;b\"\tcrs:B = 'x&#x41;'\ncrs:C=\"\"/>",
         {{"A", {std::string("a&b")}}, {"B", {std::string("xA")}}, {"C", {std::string()}}}},
        {"a name at the very start", "crs:A=\"1\"", {{"A", {std::string("1")}}}},
        {"the first occurrence wins", "<d crs:A=\"1\"><crs:A>2</crs:A></d> crs:A=\"3\"", {{"A", {std::string("1")}}}},
        {"element text trimmed and unescaped", "<crs:A>\n  &lt;x&gt; \n</crs:A>", {{"A", {std::string("<x>")}}}},
        {"an empty element stores nothing", "<crs:A/><crs:A x=\"1\" /> <crs:B>2</crs:B>", {{"B", {std::string("2")}}}},
        {"an element without its closing tag", "<crs:A>1 <crs:B>2</crs:B>", {{"B", {std::string("2")}}}},
        {"names inside an element are not read", "<crs:A><crs:B>2</crs:B></crs:A>",
         {{"A", {std::string("<crs:B>2</crs:B>")}}}},
        {"closing tags and prefixes are passed over", "</crs:A> xmlns:crs=\"u\" x:crs:B=\"1\" crs:=\"2\" crs:C",
         {}},
        {"an attribute without a quote", "<d crs:A=1 crs:B=\"2\" crs:C=\"3", {{"B", {std::string("2")}}}},
        {"a Seq of numbers", "<crs:T><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li> 255 ,255 </rdf:li></rdf:Seq></crs:T>",
         {{"T", {Numbers{0, 0, 255, 255}}}}},
        {"a Bag of one number", "<crs:T><rdf:Bag><rdf:li>+0.5</rdf:li></rdf:Bag></crs:T>", {{"T", {Numbers{0.5}}}}},
        {"a Seq with a piece that is no number",
         "<crs:T> <rdf:Seq><rdf:li>a, b</rdf:li><rdf:li>1,&#50;</rdf:li></rdf:Seq> </crs:T>",
         {{"T", {std::string("<rdf:Seq><rdf:li>a, b</rdf:li><rdf:li>1,&#50;</rdf:li></rdf:Seq>")}}}},
        {"an empty Seq", "<crs:T><rdf:Seq/></crs:T>", {{"T", {std::string("<rdf:Seq/>")}}}},
        {"an Alt gives its first item", "<crs:N><rdf:Alt><rdf:li x=\"1\">One &amp; all</rdf:li><rdf:li>Two</rdf:li></rdf:Alt></crs:N>",
         {{"N", {std::string("One & all")}}}},
        {"an empty Alt", "<crs:N><rdf:Alt></rdf:Alt></crs:N>", {{"N", {std::string()}}}},
    };
    for (const Case& c : cases) {
        DevelopSettings expected;
        // The expected pairs go through a map, so their order in a case does not matter.
        for (const auto& [key, value] : c.expected) expected.values.insert_or_assign(key, value);
        EXPECT_EQ(read_xmp_settings(c.text), expected) << c.name;
    }
}

TEST(LightroomXmpSettings, ListItemsAndNumbers) {
    EXPECT_EQ(rdf_li_values("<rdf:li> a &amp; b </rdf:li><rdf:li lang='x'>c</rdf:li>"),
              (std::vector<std::string>{"a & b", "c"}));
    // An item whose closing tag is absent is dropped, and the complete items before it stay.
    EXPECT_EQ(rdf_li_values("<rdf:li>a</rdf:li><rdf:li>b"), std::vector<std::string>{"a"});
    EXPECT_EQ(rdf_li_values("<rdf:li>a</rdf:li><rdf:li"), std::vector<std::string>{"a"});
    // The closing tag stands before the end of the opening one, so there is no item.
    EXPECT_EQ(rdf_li_values("<rdf:li</rdf:li>>x</rdf:li>"), std::vector<std::string>{});
    EXPECT_EQ(rdf_li_values("no items"), std::vector<std::string>{});

    struct Case {
        std::vector<std::string> values;
        std::vector<double> numbers;
        bool failed;
    };
    // Reading stops at the first piece that is no number and keeps what came before: "1,,2" gives
    // 1 and failed, without the 2. A trailing comma leaves an empty piece, which fails too. No
    // items at all is an empty list, not a failure.
    const Case cases[] = {
        {{"0, 0", "255,255"}, {0, 0, 255, 255}, false},
        {{"1", " -2.5e1 "}, {1, -25}, false},
        {{"1,", "2"}, {1}, true},
        {{"1", ""}, {1}, true},
        {{"1,,2"}, {1}, true},
        {{"1e400"}, {}, true},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        const LiNumbers n = li_numbers(c.values);
        EXPECT_EQ(n.numbers, c.numbers);
        EXPECT_EQ(n.failed, c.failed);
    }
}

TEST(LightroomPresetText, TitlesAndPackets) {
    struct Case {
        const char* text;
        const char* title;
    };
    // The $$$ prefix and an equals sign are both needed for a cut, and the first equals sign is
    // the one that counts: "$$$/A=b=c" gives "b=c".
    const Case cases[] = {
        {"$$$/AgLibrary/Name=Soft", "Soft"}, {"$$$/A=b=c", "b=c"},  {"$$$/Name=", ""},
        {"$$$/NoEquals", "$$$/NoEquals"},    {"$$$", "$$$"},        {"Plain = name", "Plain = name"},
        {"$$ x=y", "$$ x=y"},                {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(preset_title(c.text), c.title) << c.text;

    // The packet ends at the first closing tag behind its opening tag, so the second closing tag
    // is left out. The stray byte FF comes back as the replacement character.
    EXPECT_EQ(embedded_xmp(bytes("\0\1<x:xmpmeta a>\xFF</x:xmpmeta>\2</x:xmpmeta>")),
              "<x:xmpmeta a>\xEF\xBF\xBD</x:xmpmeta>");
    // A closing tag ahead of the opening one cannot end the packet.
    EXPECT_EQ(embedded_xmp("</x:xmpmeta><x:xmpmeta>"), std::nullopt);
    EXPECT_EQ(embedded_xmp("no packet"), std::nullopt);
}

// Every function of the readers runs to its end on broken and hostile text, and the conversion
// keeps its order and notes.
void read_everything(std::string_view text) {
    static const std::vector<std::string> kOrder{"light",     "balance", "color",   "bw",     "hsl",      "curves", "grade",
                                                 "structure", "sharpen", "denoise", "dehaze", "vignette", "grain"};
    // Catalog settings are converted with their crop, presets without.
    for (const auto& [settings, crop] : {std::pair{parse_develop_settings(text), true}, std::pair{read_xmp_settings(text), false}}) {
        {
            const DevelopConversion out = develop_to_recipe(settings, crop);
            // The search for each edit's tool starts behind the previous match, so a tool that is
            // out of order and a tool that appears twice both fail.
            std::size_t at = 0;
            for (const Edit& e : out.recipe.edits) {
                const auto it = std::find(kOrder.begin() + static_cast<std::ptrdiff_t>(at), kOrder.end(), e.tool);
                // Must be fatal: a position computed from end() would put the next search beyond
                // the list.
                ASSERT_NE(it, kOrder.end()) << e.tool << " out of order in: " << text;
                at = static_cast<std::size_t>(it - kOrder.begin()) + 1;
            }
            // Sorted in a copy, because equal notes have to be neighbours for adjacent_find to see
            // them.
            std::vector<std::string> notes = out.not_brought_over;
            std::sort(notes.begin(), notes.end());
            EXPECT_EQ(std::adjacent_find(notes.begin(), notes.end()), notes.end()) << text;
            // Sanitizing must change nothing, meaning the conversion already delivers values the
            // recipe accepts.
            EXPECT_EQ(out.recipe, Recipe::sanitize(out.recipe)) << text;
        }
    }
    // The third start is the last byte, or 0 for an empty text, where subtracting a plain 1 would
    // wrap around. The last start lies beyond the end on purpose.
    for (std::size_t start : {std::size_t{0}, text.size() / 2, text.size() - std::min<std::size_t>(text.size(), 1),
                              text.size(), text.size() + 1}) {
        const ParsedValue value = parse_setting_value(text, start);
        // The end may not fall behind the start, or a caller looping over values could hang. With
        // a start past the text, both bounds force the end to equal the start.
        EXPECT_GE(value.end, start);
        EXPECT_LE(value.end, std::max(text.size(), start));
    }
    (void)lrtemplate_preset(text);
    (void)xmp_preset(text);
    (void)embedded_xmp(text);
}

TEST(LightroomReaders, SurviveMutatedAndDeepInput) {
    const std::vector<std::string> fixtures{
        "s = { Exposure2012 = 0.35, ToneCurvePV2012 = { 0, 0, 64, 60, 255, 255, }, WhiteBalance = 'As Shot', "
        "Name = [==[a]]b]==], Q = \"it\\'s\", -- note\n PaintBasedCorrections = { { What = 'Correction' } }, "
        "CropLeft = 0.1, CropTop = 0, CropRight = 0.8, CropBottom = 1, Temperature = 6500, Sharpness = 30 }",
        "s = { title = \"$$$/T=Soft\", value = { settings = { Exposure2012 = 0.5, ConvertToGrayscale = true, "
        "GrayMixerRed = 10 }, uuid = 'x' }, version = 0 }",
        xmp_packet("\n    crs:Exposure2012=\"+0.50\" crs:Temperature='3200' crs:HasCrop=\"True\" crs:CropLeft=\"0.2\"",
                   alt_name("$$$/N=My look") +
                       "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>128, 140</rdf:li>"
                       "<rdf:li>255, 255</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"),
    };
    // Sixteen characters that open, close, separate or escape something in one of the two formats,
    // plus a NUL and a byte that is invalid in UTF-8. The bytes helper keeps the NUL.
    const std::string specials = bytes("{}[]=\"'<>/,-\\\n\0\xFF");
    for (const std::string& fixture : fixtures) {
        read_everything(fixture);
        // Runs one step past the last index so that the full text and the empty one are covered
        // too.
        for (std::size_t i = 0; i <= fixture.size(); ++i) {
            read_everything(std::string_view(fixture).substr(0, i));
            read_everything(std::string_view(fixture).substr(i));
            // There is no character to flip at the end position.
            if (i == fixture.size()) break;
            std::string flipped = fixture;
            // Toggling this bit swaps letter case, turns { into [ and a space into NUL, so
            // keywords and brackets break one at a time.
            flipped[i] = static_cast<char>(flipped[i] ^ 0x20);
            read_everything(flipped);
            // Two of the special bytes at each place, a different pair at the next.
            for (std::size_t k : {i % specials.size(), (i * 7 + 3) % specials.size()}) {
                std::string inserted = fixture;
                inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(i), specials[k]);
                read_everything(inserted);
            }
        }
    }
    // Deep enough that a reader calling itself once per brace could exhaust the stack, and long
    // enough that rescanning the rest for each tag would be very slow.
    const std::size_t deep = 200000;
    std::string braces = "s = { A = " + std::string(deep, '{');
    read_everything(braces);
    // The closed form makes the reader find the matching brace and then go on to B.
    read_everything(braces + std::string(deep, '}') + ", B = 1 }");
    std::string lis = "<crs:T><rdf:Seq>";
    // The tag is eight characters long, so the loop adds 200000 bytes of items that are opened and
    // not closed.
    for (std::size_t i = 0; i < deep / 8; ++i) lis += "<rdf:li>";
    read_everything(lis);
    read_everything(lis + "1</rdf:li></rdf:Seq></crs:T>");
    std::string names;
    // These tags lack even their closing bracket; the loop further down repeats the run with it.
    for (std::size_t i = 0; i < deep / 8; ++i) names += "<crs:A";
    read_everything(names);
    names.clear();
    for (std::size_t i = 0; i < deep / 8; ++i) names += "<crs:A>";
    read_everything(names);
}

}  // namespace
