#include "vantorel/ai/vision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vision = vantorel::ai::vision;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;

namespace {

// The suffix </w> marks an entry that ends a word, so "dog</w>" matches the whole word or its last
// part, not a beginning.
constexpr const char* kDogVocabulary =
    R"({"model": {"type": "BPE", "vocab": {"a</w>": 320, "photo</w>": 1125, "of</w>": 539, "dog</w>": 1929}}})";

// The 77 ids: start, the given text ids, end, zeros.
vision::Tokens ids(std::vector<std::int64_t> text_ids) {
    // Zero-filled first, so the places after the end id stay 0. At most 75 text ids fit: with 75,
    // the end id lands in the last place, index 76.
    vision::Tokens t{};
    t[0] = 49406;
    for (std::size_t i = 0; i < text_ids.size(); ++i) t[i + 1] = text_ids[i];
    t[text_ids.size() + 1] = 49407;
    return t;
}

// Takes the inside of the vocab object as raw JSON text, so a case can supply ids of the wrong
// type, or no entries at all.
std::string vocabulary(const std::string& entries) { return R"({"model": {"vocab": {)" + entries + "}}}"; }

TEST(ClipTokens, WordsAreLowerCasedCleanedAndLookedUp) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> tokenizer;
        vision::Tokens expected;
    };
    const std::string dog = kDogVocabulary;
    // In "photos" the whole word is unknown, so the longest known beginning wins: "phot" gives 6
    // rather than "pho" 5, and the rest "os" matches "os</w>" as 9. A broken vocabulary is no
    // error here; it leaves just the start and end ids. Entries whose value is a fraction, a
    // string or beyond the signed 64-bit range are passed over, and the others still count.
    // Lower-casing follows Unicode: the capital sigma ending a word becomes the final form, which
    // selects 42 and not 43.
    const Case cases[] = {
        {"five words", "A photo of a dog!", dog, ids({320, 1125, 539, 320, 1929})},
        {"capitals and punctuation attached", "DOG!!", dog, ids({1929})},
        {"empty", "", dog, ids({})},
        {"punctuation only", "?! ... ,,, -- «»", dog, ids({})},
        {"white space of all kinds", "\u3000dog\u00a0\u2003of\t\ndog ", dog, ids({1929, 539, 1929})},
        {"no vocabulary", "a photo of a dog", std::nullopt, ids({})},
        {"not JSON", "a dog", std::string("{\"model\": "), ids({})},
        {"text after the document", "a dog", dog + " x", ids({})},
        {"no vocab key", "a dog", std::string(R"({"model": {"merges": []}})"), ids({})},
        {"only integer ids are taken", "a dog of",
         vocabulary(R"("a</w>": 1.0, "dog</w>": "7", "of</w>": -3, "x": 18446744073709551615)"), ids({-3})},
        {"bare word when no word end", "dog", vocabulary(R"("dog": 7)"), ids({7})},
        {"longest leading parts", "photos", vocabulary(R"("pho": 5, "phot": 6, "tos</w>": 8, "os</w>": 9)"), ids({6, 9})},
        // The whole remainder is tried only with the word end: "cd" alone is not a candidate.
        {"unknown rest dropped", "abcd", vocabulary(R"("ab": 1, "cd": 2)"), ids({1})},
        {"unknown characters skipped", "xaby", vocabulary(R"("ab": 1, "y</w>": 2)"), ids({1, 2})},
        {"Chinese words give nothing", "\u72d7\u72d7 dog", dog, ids({1929})},
        {"final sigma", "\u039f\u0394\u039f\u03a3", vocabulary(R"("οδος</w>": 42, "οδοσ</w>": 43)"), ids({42})},
        {"numbers", "2024 \u00bd \u2167", vocabulary(R"("2024</w>": 3, "½</w>": 4, "ⅷ</w>": 5)"), ids({3, 4, 5})},
        {"marks are dropped", "d\u0301og", dog, ids({1929})},
    };
    for (const Case& c : cases) {
        const auto tokens = c.tokenizer ? vision::tokenize(c.text, std::string_view(*c.tokenizer))
                                        : vision::tokenize(c.text, std::nullopt);
        EXPECT_EQ(tokens, c.expected) << c.what;
    }
}

// The start id, 75 text ids and the end id fill all 77 places. Text beyond that is cut, and the
// end id is kept.
TEST(ClipTokens, AtMost75TextIdsThenTheEndId) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "dog ";
    const vision::Tokens tokens = vision::tokenize(text, std::string_view(kDogVocabulary));
    EXPECT_EQ(tokens[0], 49406);
    for (std::size_t i = 1; i <= 75; ++i) EXPECT_EQ(tokens[i], 1929) << i;
    EXPECT_EQ(tokens[76], 49407);
    // A word split into parts stops at the limit too.
    std::string parts(80, 'x');
    // Neither the word of 80 letters nor a longer part of it is known, so each x becomes its own
    // id 1. The view into the temporary vocabulary is valid because the temporary lives until the
    // full expression ends, and the result holds only numbers.
    const vision::Tokens split = vision::tokenize(parts, std::string_view(vocabulary(R"("x": 1)")));
    for (std::size_t i = 1; i <= 75; ++i) EXPECT_EQ(split[i], 1) << i;
    EXPECT_EQ(split[76], 49407);
}

// Sums in double so that rounding in the helper stays far below the 1e-5 tolerance of its callers.
float length_of(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += double{x} * x;
    return static_cast<float>(std::sqrt(sum));
}

// Starts with the text model but no vocabulary file, which lets a test see the missing-file error
// before it calls tokenizer().
struct SearchFolder {
    TempDir dir;
    SearchFolder() { copy_stand_in("clip_text_rows.onnx", dir.path(), "clip-text.onnx"); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Writing again replaces the earlier content.
    void tokenizer(const std::string& text) const { std::ofstream(dir / "clip-tokenizer.json") << text; }
    AiContext context() const { return {dir.path(), true, {}}; }
};

TEST(SearchTextEmbeddings, TextsBecomeUnitVectorsOfTheirTokens) {
    REQUIRE_RUNTIME();
    SearchFolder folder;
    folder.tokenizer(vocabulary(R"("red</w>": 1, "green</w>": 2)"));
    const std::vector<std::string> texts = {"red", "Green!", "blue"};
    auto vectors = vision::embed_texts(folder.context(), texts);
    ASSERT_TRUE(vectors) << vectors.error().message();
    ASSERT_EQ(vectors->size(), 3u);
    // Results come in the order of the texts, and exact comparison works because each vector lies
    // on one axis.
    EXPECT_EQ((*vectors)[0], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ((*vectors)[1], (std::vector<float>{0, 1, 0}));
    EXPECT_EQ((*vectors)[2], (std::vector<float>{0, 0, 1}));
    // No texts is a valid request with an empty result, provided the model file is there.
    auto none = vision::embed_texts(folder.context(), {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(SearchTextEmbeddings, MissingOrBrokenFilesAreErrors) {
    REQUIRE_RUNTIME();
    const std::vector<std::string> texts = {"red"};
    SearchFolder folder;
    // An absent vocabulary is reported by file name, unlike one that exists but cannot be used.
    EXPECT_EQ(vision::embed_texts(folder.context(), texts).error(), AiError::missing_model("clip-tokenizer.json"));
    EXPECT_EQ(vision::embed_texts(folder.context(), texts).error().message(), "missing model file: clip-tokenizer.json");
    const AiError unreadable = AiError::user_message("The search model's vocabulary file could not be read.");
    // Three ways to be unusable: not JSON, no vocab key, and a vocab without entries. They share
    // one message, and each call notices the file as it is now.
    for (const std::string& broken : {std::string("{not json"), std::string(R"({"model": {}})"), vocabulary("")}) {
        folder.tokenizer(broken);
        EXPECT_EQ(vision::embed_texts(folder.context(), texts).error(), unreadable) << broken;
    }
    // A folder under the file's name exists but cannot be read as a file, so the answer is
    // "unreadable" and not "missing". The file has to go first, since a directory cannot be
    // created over it.
    std::filesystem::remove(folder.dir / "clip-tokenizer.json");
    std::filesystem::create_directory(folder.dir / "clip-tokenizer.json");
    EXPECT_EQ(vision::embed_texts(folder.context(), texts).error(), unreadable);
    // The text model comes first, also for an empty list.
    TempDir empty;
    EXPECT_EQ(vision::embed_texts({empty.path(), true, {}}, {}).error(), AiError::missing_model("clip-text.onnx"));
    // Both model files' places are in order here except for the runtime, which the context
    // declares unavailable; that gives an error of the Runtime kind.
    EXPECT_EQ(vision::embed_texts({folder.dir.path(), false, "no library"}, texts).error().kind(),
              AiError::Kind::Runtime);
}

TEST(SearchImageEmbedding, PictureFillsTheInputAndComesBackUnitLength) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("clip_vision_means.onnx", dir.path(), "clip-vision.onnx");
    // The image side takes an open session instead of a context, so one session serves several
    // pictures.
    auto session = vantorel::ai::sessions::open_model({dir.path(), true, {}}, vision::kImageModel);
    ASSERT_TRUE(session) << session.error().message();
    // The stand-in answers with the channel means: one pixel must fill all of the 224 x 224 input.
    auto one = vision::embed_image(*session, flat_photo(1, 1, 255, 0, 51));
    ASSERT_TRUE(one) << one.error().message();
    // The bytes 255, 0 and 51 become 1, 0 and 0.2, then each has its channel's mean subtracted and
    // is divided by its deviation: about 1.93, -1.75 and -0.76. The length is about 2.71, so the
    // result is near 0.71, -0.65 and -0.28. Three different values also expose swapped channels.
    const float r = (1.0f - 0.48145467f) / 0.26862955f, g = (0.0f - 0.4578275f) / 0.2613026f,
                b = (0.2f - 0.40821072f) / 0.2757771f;
    const float length = std::sqrt(r * r + g * g + b * b);
    ASSERT_EQ(one->size(), 3u);
    EXPECT_NEAR((*one)[0], r / length, 1e-4f);
    EXPECT_NEAR((*one)[1], g / length, 1e-4f);
    EXPECT_NEAR((*one)[2], b / length, 1e-4f);
    EXPECT_NEAR(length_of(*one), 1.0f, 1e-5f);
    // A large picture is reduced and stretched; still unit length.
    auto large = vision::embed_image(*session, flat_photo(1000, 300, 10, 200, 90));
    ASSERT_TRUE(large);
    EXPECT_NEAR(length_of(*large), 1.0f, 1e-5f);

    // A vector of length zero has no direction. It must come back as zeros, where dividing by its
    // length would give NaN.
    copy_stand_in("clip_vision_zero.onnx", dir.path(), "zero.onnx");
    auto zero_session = vantorel::ai::sessions::open_model({dir.path(), true, {}}, "zero.onnx");
    ASSERT_TRUE(zero_session);
    auto zero = vision::embed_image(*zero_session, flat_photo(3, 3, 9, 9, 9));
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, (std::vector<float>{0, 0, 0}));
}

}  // namespace
