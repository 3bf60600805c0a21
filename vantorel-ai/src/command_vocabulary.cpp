// The words the command parser knows, in English and Chinese: one table each, in the order in
// which they are tried. All lower case; the parser folds its input first.

#include <algorithm>
#include <array>

#include "command_internal.hpp"

namespace vantorel::ai::command {

namespace {

using W = std::string_view;
using K = PhraseKind;

// English and Chinese share a table because has_word chooses the matching rule word by word: "bit"
// must stand alone, while "稍" is also found inside "稍微".
constexpr std::array<W, 17> kSlight{
    "slightly", "little", "bit", "touch", "somewhat", "tad", "subtle", "subtly", "gentle", "gently",
    "mild", "mildly", "稍", "一点", "一些", "略", "有点",
};

constexpr std::array<W, 18> kStrong{
    "much", "very", "lot", "really", "way", "far", "strongly", "strong", "heavy", "heavily",
    "intense", "bold", "deep", "super", "很", "非常", "特别", "大幅",
};

// As substrings, the single characters reach furthest: "少" is found in "减少" but also in "多少".
// Check a new one-character entry against the longer words that contain it.
constexpr std::array<W, 17> kDecrease{
    "less", "reduce", "decrease", "lower", "remove", "cut", "drop", "no", "without", "weaker",
    "down", "减少", "降低", "去掉", "去除", "不要", "少",
};

constexpr std::array<W, 4> kSkyWords{"sky", "skies", "天空", "天色"};
constexpr std::array<W, 3> kBackgroundWords{"background", "back ground", "背景"};
// "脸" alone already matches wherever "人脸" does, but remove_word with "脸" would leave "人" behind,
// so the two entries are not interchangeable.
constexpr std::array<W, 9> kSkinWords{"face", "faces", "skin", "skin tones", "complexion", "人脸", "脸", "皮肤", "肤色"};
constexpr std::array<W, 3> kSubjectWords{"subject", "main object", "主体"};
// A lone "人" in this table would also be found in "人脸", which belongs to kSkinWords.
constexpr std::array<W, 8> kPeopleWords{"person", "people", "man", "woman", "girl", "boy", "model", "人物"};
constexpr std::array<W, 7> kWaterWords{"water", "sea", "ocean", "lake", "river", "水面", "海"};
constexpr std::array<W, 10> kPlantWords{"tree", "trees", "grass", "leaves", "foliage", "plants", "forest", "树", "草", "植物"};
constexpr std::array<W, 6> kBuildingWords{"building", "buildings", "house", "houses", "architecture", "建筑"};
constexpr std::array<W, 5> kMountainWords{"mountain", "mountains", "hill", "hills", "山"};
constexpr std::array<W, 5> kGroundWords{"ground", "foreground", "land", "地面", "前景"};

// Row order matters where names overlap. " back ground " contains both "back ground" and the whole
// word "ground", so the background row has to stay ahead of the ground row. "background" in one
// word does not match "ground", as no space precedes it.
const std::array<RegionWords, 10> kRegions{{
    {kSky, kSkyWords},
    {kBackground, kBackgroundWords},
    {kSkin, kSkinWords},
    {kSubject, kSubjectWords},
    {kPeople, kPeopleWords},
    {kWater, kWaterWords},
    {kPlants, kPlantWords},
    {kBuildings, kBuildingWords},
    {kMountains, kMountainWords},
    {kGround, kGroundWords},
}};

// "暗部" contains "暗" from kDarker, and "亮部" below contains "亮" from kBrighter. A clause that names
// a tone range this way therefore matches those tables too, unless the name is taken out of it
// first.
constexpr std::array<W, 7> kShadows{"shadows", "shadow", "dark parts", "dark areas", "阴影", "暗部", "暗处"};
constexpr std::array<W, 7> kHighlights{"highlights", "highlight", "bright parts", "bright areas", "高光", "亮部", "亮处"};

// Unlike the other tables, the reset words are split by language, and vocabulary() passes the two
// lists on as separate fields.
constexpr std::array<W, 3> kReset{"reset", "start over", "original"};
constexpr std::array<W, 2> kResetZh{"重置", "还原"};

// Strength and direction words such as "slightly", "very" and "remove" are listed here as well as
// in the tables above. content_words therefore drops them, and anything that needs the strength
// must read it from the clause, not from the content words. Entries are single words, because
// clause_words never yields one with a space in it.
constexpr std::array<W, 106> kStopWords{
    "strong", "strongly", "heavy", "heavily", "intense", "bold", "subtle", "subtly", "gentle", "gently",
    "mild", "mildly", "with", "please", "can", "you", "could", "make", "it", "the",
    "a", "an", "this", "that", "photo", "picture", "image", "look", "looks", "more",
    "less", "bit", "little", "slightly", "somewhat", "very", "much", "lot", "of", "really",
    "way", "too", "increase", "decrease", "reduce", "raise", "lower", "add", "boost", "remove",
    "rid", "cut", "drop", "set", "give", "get", "some", "to", "by", "in",
    "on", "up", "down", "and", "but", "then", "also", "i", "want", "would",
    "like", "my", "me", "is", "are", "be", "bring", "out", "back", "stop",
    "stops", "ev", "point", "points", "percent", "not", "so", "as", "no", "without",
    "do", "turn", "convert", "into", "apply", "use", "for", "from", "whole", "entire",
    "just", "feel", "touch", "tad", "far", "at",
};

// A set of single characters whose order and repeats have no effect. A word counts as filler when
// each of its characters is listed: "一点" is covered by "一" and "点", while "高光" is not, because "光"
// is missing.
constexpr std::u32string_view kChineseFiller =
    U"的了吧呢啊把让使将请帮我给它这那张照片图片画面整体稍微一些点儿下更加再很太非常特别多少增减提降高低强弱去除掉变成为得要不别和与并又还也都看起来有感觉想希望调整弄做一度档";

constexpr std::array<W, 7> kBw{"bw", "mono", "monochrome", "grayscale", "greyscale", "gray scale", "黑白"};
constexpr std::array<W, 2> kSepia{"sepia", "棕褐"};
constexpr std::array<W, 5> kCinematic{"cinematic", "movie", "movie look", "filmic", "电影"};
constexpr std::array<W, 5> kMatte{"matte", "faded", "fade", "哑光", "褪色"};
// "黄金时刻" contains "黄" from kYellow, so this table's row must come before the yellow one in
// kPhrases.
constexpr std::array<W, 7> kGolden{"golden hour", "sunset light", "sunset", "golden", "黄金时刻", "夕阳", "日落"};
constexpr std::array<W, 3> kDramatic{"dramatic", "moody", "戏剧"};
constexpr std::array<W, 2> kHighKey{"high key", "高调"};
constexpr std::array<W, 2> kTeeth{"teeth", "牙"};
constexpr std::array<W, 4> kDarkCircles{"dark circles", "eye bags", "黑眼圈", "眼袋"};
constexpr std::array<W, 4> kEyes{"eyes", "eye", "眼睛", "眼神"};
constexpr std::array<W, 7> kBlemish{"blemish", "blemishes", "pimple", "pimples", "acne", "痘", "瑕疵"};
constexpr std::array<W, 5> kSmooth{"smooth", "smoother", "retouch", "磨皮", "美颜"};
constexpr std::array<W, 5> kBokeh{"bokeh", "blur", "blurred", "out of focus", "虚化"};
constexpr std::array<W, 9> kDehaze{"dehaze", "de haze", "haze", "hazy", "haziness", "foggy", "clearer", "去雾", "通透"};
// "grainy" belongs here and "grain" to kGrain. Whole-word matching keeps them apart, since "
// grainy " does not contain " grain ".
constexpr std::array<W, 8> kNoise{"noise", "noisy", "denoise", "de noise", "grainy", "降噪", "噪点", "去噪"};
constexpr std::array<W, 2> kGrain{"grain", "颗粒"};
// "blurry" shares a kind with "sharpen", so naming the defect and naming the remedy lead to the
// same row. "blur" and "blurred" are in kBokeh instead.
constexpr std::array<W, 10> kSharp{"sharp", "sharper", "sharpen", "sharpness", "crisp", "crisper", "blurry", "锐化", "清晰", "锐利"};
constexpr std::array<W, 12> kClarity{"clarity", "texture", "detail", "details", "detailed", "structure",
                                     "punch", "punchy", "punchier", "质感", "纹理", "细节"};
constexpr std::array<W, 4> kGlow{"glow", "dreamy", "梦幻", "柔光"};
// "dark corners" also contains the whole word "dark", and "暗角" contains "暗". Both would match
// kDarker if its row were tried before this one.
constexpr std::array<W, 7> kVignette{"vignette", "vignetting", "dark corners", "darker corners", "dark edges",
                                     "darker edges", "暗角"};
constexpr std::array<W, 6> kWarm{"warm", "warmer", "warmth", "warmly", "warming", "暖"};
constexpr std::array<W, 6> kCool{"cool", "cooler", "cooling", "cold", "colder", "冷"};
constexpr std::array<W, 3> kTemperature{"temperature", "white balance", "色温"};
constexpr std::array<W, 4> kRed{"red", "redder", "reddish", "红"};
constexpr std::array<W, 2> kOrange{"orange", "橙"};
constexpr std::array<W, 3> kYellow{"yellow", "yellower", "黄"};
constexpr std::array<W, 4> kGreen{"green", "greener", "greens", "绿"};
constexpr std::array<W, 4> kAqua{"aqua", "teal", "cyan", "青"};
constexpr std::array<W, 4> kBlue{"blue", "bluer", "blues", "蓝"};
constexpr std::array<W, 3> kPurple{"purple", "violet", "紫"};
constexpr std::array<W, 4> kMagenta{"magenta", "pink", "pinker", "粉"};
constexpr std::array<W, 15> kSaturation{"saturation", "saturated", "saturate", "vibrance", "vibrant", "vivid",
                                        "colorful", "colourful", "colors", "colours", "color", "colour",
                                        "饱和", "鲜艳", "色彩"};
constexpr std::array<W, 7> kMuted{"muted", "pastel", "desaturate", "desaturated", "pale", "素雅", "低饱和"};
constexpr std::array<W, 3> kContrast{"contrast", "对比", "反差"};
constexpr std::array<W, 2> kFlat{"flat", "平淡"};
constexpr std::array<W, 2> kWhites{"whites", "白场"};
constexpr std::array<W, 2> kBlacks{"blacks", "黑场"};
// "too bright" contains "bright", and "太亮" contains "亮", both in kBrighter. With the rows swapped,
// a complaint about too much light would be met first as a wish for more.
constexpr std::array<W, 7> kOverExposed{"overexposed", "over exposed", "blown out", "blown", "too bright", "过曝", "太亮"};
constexpr std::array<W, 5> kUnderExposed{"underexposed", "under exposed", "too dark", "欠曝", "太暗"};
constexpr std::array<W, 12> kBrighter{"brighter", "brighten", "brightness", "bright", "lighter", "lighten",
                                      "light up", "exposure", "lift", "提亮", "变亮", "亮"};
constexpr std::array<W, 11> kDarker{"darker", "darken", "dark", "dimmer", "dim", "deepen", "deeper", "压暗", "变暗", "暗"};
constexpr std::array<W, 3> kSofter{"softer", "soft", "柔和"};

// Specific phrases come before the general words they contain, as with "too dark" before "dark",
// so a new row belongs ahead of any row whose words occur inside its own. The eight colours share
// one kind and are told apart by the number and the English name, which stay the same when a
// Chinese word matched. The other rows leave those two fields at their defaults.
const std::array<PhraseRow, 42> kPhrases{{
    {kBw, K::BlackAndWhite},
    {kSepia, K::Sepia},
    {kCinematic, K::Cinematic},
    {kMatte, K::Matte},
    {kGolden, K::GoldenHour},
    {kDramatic, K::Dramatic},
    {kHighKey, K::HighKey},
    {kTeeth, K::Teeth},
    {kDarkCircles, K::DarkCircles},
    {kEyes, K::Eyes},
    {kBlemish, K::Blemish},
    {kSmooth, K::Smooth},
    {kBokeh, K::Bokeh},
    {kDehaze, K::Dehaze},
    {kNoise, K::Noise},
    {kGrain, K::Grain},
    {kSharp, K::Sharp},
    {kClarity, K::Clarity},
    {kGlow, K::Glow},
    {kVignette, K::Vignette},
    {kWarm, K::Warm},
    {kCool, K::Cool},
    {kTemperature, K::Temperature},
    {kRed, K::Colour, 0, "red"},
    {kOrange, K::Colour, 30, "orange"},
    {kYellow, K::Colour, 55, "yellow"},
    {kGreen, K::Colour, 120, "green"},
    {kAqua, K::Colour, 185, "aqua"},
    {kBlue, K::Colour, 225, "blue"},
    {kPurple, K::Colour, 275, "purple"},
    {kMagenta, K::Colour, 325, "magenta"},
    {kSaturation, K::Saturation},
    {kMuted, K::Muted},
    {kContrast, K::Contrast},
    {kFlat, K::Flat},
    {kWhites, K::Whites},
    {kBlacks, K::Blacks},
    {kOverExposed, K::OverExposed},
    {kUnderExposed, K::UnderExposed},
    {kBrighter, K::Brighter},
    {kDarker, K::Darker},
    {kSofter, K::Softer},
}};

// Read by the eyes and saturation rules; every other word those rules read is a stop word or a
// phrase word already.
constexpr std::array<W, 4> kPhraseModifiers{"bigger", "larger", "大", "淡"};

}  // namespace

// Built on the first call and shared by later ones; the language makes that first construction
// safe across threads. The initialisers are positional, so their order must follow the fields of
// Vocabulary. Swapping two lists of the same type would still compile.
const Vocabulary& vocabulary() {
    static const Vocabulary v{kSlight,   kStrong,     kDecrease, kRegions,       kShadows, kHighlights, kReset,
                              kResetZh,  kStopWords,  kChineseFiller, kPhrases, kPhraseModifiers};
    return v;
}

// Compares the whole word exactly, so "Make" is no stop word until it has been folded to lower
// case.
bool is_stop_word(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

// Tests one decoded character, not a byte, so UTF-8 text has to go through decode_utf8 first.
bool is_chinese_filler(char32_t c) { return kChineseFiller.find(c) != std::u32string_view::npos; }

}  // namespace vantorel::ai::command
