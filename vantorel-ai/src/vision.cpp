/*
 * Turns texts and pictures into vectors of unit length, so that a dot product of two gives their
 * cosine. A text is lower-cased, cut into words and mapped to ids in a token row of fixed length
 * for the text model; a picture is sampled onto a square and normalised for the image model.
 * embed_texts reads the vocabulary once for the whole batch. Model and file failures come back as
 * errors, while tokenize has no failure result and leaves out what the vocabulary lacks.
 */
#include "vantorel/ai/vision.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>
#include <limits>

#include "vantorel/ai/refine.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::ai::vision {

namespace {

// Position 0 holds the start token, and 76 is kept free for the end token.
constexpr std::size_t kLastTextPosition = kTokenCount - 2;  // 75
constexpr std::string_view kWordEnd = "</w>";

// The CLIP image preprocessing means and deviations.
constexpr refine::ChannelNorm kClipNorm{{0.48145467f, 0.4578275f, 0.40821072f}, {0.26862955f, 0.2613026f, 0.2757771f}};

// Full Unicode lower case (final sigma included) through ICU; ill-formed input becomes U+FFFD.
std::string lower_case(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // ICU takes int32_t lengths, so a longer text is cut at that limit.
    const auto size = static_cast<int32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max()));
    // The first of two passes: without a buffer ICU reports the needed length and sets an overflow
    // status. The status must be reset before the second pass, because ICU functions return at
    // once when they are handed a failure.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, 0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    status = U_ZERO_ERROR;
    // Measured anew because lower-casing can change the length: U+0130 becomes i and a combining
    // dot, two units. The empty locale is ICU's root, so the result does not depend on the
    // system's language.
    int32_t lowered = u_strToLower(nullptr, 0, wide.data(), length, "", &status);
    std::u16string lower(static_cast<std::size_t>(lowered), u'\0');
    status = U_ZERO_ERROR;
    u_strToLower(lower.data(), lowered, wide.data(), length, "", &status);
    if (U_FAILURE(status)) return std::string(text);
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, lower.data(), lowered, &status);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes, nullptr, lower.data(), lowered, &status);
    return U_FAILURE(status) ? std::string(text) : out;
}

// Letters and numbers: the Alphabetic property, or a number category (Nd, Nl, No).
bool is_alphanumeric(char32_t c) {
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The words of the lower-cased text, cut at white space, each with only its letters and numbers.
// Each word comes with the byte offsets where its characters start.
struct Word {
    std::string text;
    std::vector<std::size_t> starts;
};

std::vector<Word> clean_words(std::string_view lower) {
    std::vector<Word> words;
    Word word;
    for (std::size_t i = 0; i < lower.size();) {
        const auto [c, length] = utf8_decode_at(lower, i);
        if (is_white_space(c)) {
            if (!word.text.empty()) words.push_back(std::move(word));
            // Reset because the word may just have been moved from.
            word = {};
        } else if (is_alphanumeric(c)) {
            // An offset into the cleaned word, not into the text: "né-e" gives 0, 1 and 3, as é
            // takes two bytes and the hyphen is dropped.
            word.starts.push_back(word.text.size());
            word.text.append(lower.substr(i, length));
        }
        i += length;
    }
    if (!word.text.empty()) words.push_back(std::move(word));
    return words;
}

// Fills a token row from position 1 on. write does not check the limit, so callers ask full()
// before they write; positions after the end token stay zero.
class TokenWriter {
public:
    explicit TokenWriter(const Vocabulary& vocabulary) : vocabulary_(vocabulary) { tokens_[0] = kStartToken; }

    bool full() const { return next_ > kLastTextPosition; }

    bool write(const std::string& piece) {
        auto it = vocabulary_.find(piece);
        if (it == vocabulary_.end()) return false;
        tokens_[next_++] = it->second;
        return true;
    }

    // The remainder's longest known leading part: the whole of it with "</w>", then shorter and
    // shorter parts without it; a character that starts no known part is dropped.
    void cover(const Word& word) {
        // With "ab" and "cd</w>" known, "abcd" first fails as a whole, then as "abc", and matches
        // as "ab"; from moves to 2 and the rest matches as "cd</w>".
        std::size_t from = 0;  // index into word.starts
        const std::size_t count = word.starts.size();
        while (from < count && !full()) {
            const std::size_t begin = word.starts[from];
            const std::string_view rest = std::string_view(word.text).substr(begin);
            if (write(std::string(rest) + std::string(kWordEnd))) return;
            bool found = false;
            // Ends at character starts, so no multi-byte character is split. The last character is
            // left out here: cover takes it only in the form with "</w>".
            for (std::size_t end = count - 1; end > from && !found; --end) {
                found = write(word.text.substr(begin, word.starts[end] - begin));
                if (found) from = end;
            }
            if (!found) ++from;
        }
    }

    // A text without known words gives the start and end tokens alone. next_ is at most 76 here,
    // still inside the row.
    Tokens finish() {
        tokens_[next_] = kEndToken;
        return tokens_;
    }

private:
    const Vocabulary& vocabulary_;
    Tokens tokens_{};
    std::size_t next_ = 1;
};

// Divides by the Euclidean length. The lower bound of 1e-8 keeps a vector of zeros from dividing
// by zero, so it stays zeros.
std::vector<float> unit_length(std::vector<float> values) {
    double sum = 0.0;
    for (float v : values) sum += double{v} * v;
    const float length = std::max(static_cast<float>(std::sqrt(sum)), 1e-8f);
    for (float& v : values) v /= length;
    return values;
}

const sessions::Slot kFirst{std::size_t{0}};

}  // namespace

Vocabulary read_vocabulary(std::string_view tokenizer_json) {
    Vocabulary vocabulary;
    auto document = json::parse(tokenizer_json);
    // Unexpected JSON gives an empty vocabulary rather than an error; embed_texts turns that into
    // its own message.
    if (!document || !document->as_object()) return vocabulary;
    const json::Value* model = document->as_object()->find("model");
    const json::Value* vocab = model && model->as_object() ? model->as_object()->find("vocab") : nullptr;
    if (!vocab || !vocab->as_object()) return vocabulary;
    for (const auto& [token, id] : *vocab->as_object()) {
        const json::Number* n = id.as_number();
        if (!n || !n->is_integer()) continue;
        if (n->kind() == json::Number::Kind::PosInt) {
            if (n->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
            vocabulary.emplace(token, static_cast<std::int64_t>(n->as_u64()));
        } else {
            vocabulary.emplace(token, n->as_i64());
        }
    }
    return vocabulary;
}

Tokens tokenize(std::string_view text, const Vocabulary& vocabulary) {
    TokenWriter writer(vocabulary);
    for (const Word& word : clean_words(lower_case(text))) {
        // Words beyond the row's room are dropped without an error.
        if (writer.full()) break;
        // The form that ends a word is preferred to the bare one; the || stops at the first that
        // is known, so one word is not written twice.
        if (writer.write(word.text + std::string(kWordEnd)) || writer.write(word.text)) continue;
        writer.cover(word);
    }
    return writer.finish();
}

Tokens tokenize(std::string_view text, std::optional<std::string_view> tokenizer_json) {
    return tokenize(text, tokenizer_json ? read_vocabulary(*tokenizer_json) : Vocabulary{});
}

std::expected<std::vector<std::vector<float>>, AiError> embed_texts(const AiContext& context,
                                                                    std::span<const std::string> texts) {
    auto session = sessions::open_model(context, kTextModel);
    if (!session) return std::unexpected(session.error());
    // Without its vocabulary every text would give the same vector and the search would rank at random.
    const std::filesystem::path tokenizer = context.models_dir / kTokenizerFile;
    // With the error code a failed lookup does not throw and counts as a missing file.
    std::error_code ec;
    if (!std::filesystem::exists(tokenizer, ec)) return std::unexpected(AiError::missing_model(std::string(kTokenizerFile)));
    const std::optional<std::string> file = files::read_file(tokenizer);
    const Vocabulary vocabulary = file ? read_vocabulary(*file) : Vocabulary{};
    if (vocabulary.empty())
        return std::unexpected(AiError::user_message("The search model's vocabulary file could not be read."));

    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    for (const std::string& text : texts) {
        const Tokens tokens = tokenize(text, vocabulary);
        std::vector<sessions::Input> inputs;
        inputs.push_back({std::size_t{0}, {{1, static_cast<std::int64_t>(kTokenCount)},
                                           std::vector<std::int64_t>(tokens.begin(), tokens.end())}});
        auto run = session->run(std::move(inputs), std::span(&kFirst, 1));
        // One failed text fails the whole batch, so a returned list has one vector per text, in
        // the order of texts.
        if (!run) return std::unexpected(run.error());
        vectors.push_back(unit_length(std::move(run->front().values)));
    }
    return vectors;
}

std::expected<std::vector<float>, AiError> embed_image(sessions::ModelSession& session, const codecs::Picture& picture) {
    const codecs::Picture copy = picture.fit_within(kImageSide);
    std::vector<float> input = refine::nearest_planes(copy.to_rgba8(), copy.width, copy.height, kImageSide, kImageSide, kClipNorm);
    // Stops an empty tensor from reaching the model under a shape that promises 3 * side * side
    // values.
    if (input.empty()) return std::unexpected(AiError::runtime("the picture has no pixels"));
    std::vector<sessions::Input> inputs;
    constexpr auto side = static_cast<std::int64_t>(kImageSide);
    inputs.push_back({std::size_t{0}, {{1, 3, side, side}, std::move(input)}});
    auto run = session.run(std::move(inputs), std::span(&kFirst, 1));
    if (!run) return std::unexpected(run.error());
    return unit_length(std::move(run->front().values));
}

}  // namespace vantorel::ai::vision
