#pragma once

// The user's metadata of photos: the four texts of the metadata panel and keyword names typed as
// text, hierarchy levels separated by "|".

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::catalog {

struct PhotoMetadata {
    std::string title;
    std::string caption;
    std::string creator;
    std::string copyright;
};

// Every "|"-separated level with its runs of Unicode white space made one space and trimmed; empty
// levels dropped; the levels joined by "|". Empty when the text has no words.
std::string normalize_keyword(std::string_view text);

// The ","-separated pieces of the keyword field, each normalised; empty ones dropped, and so is a
// name equal to an earlier one but for the case of ASCII letters. In order of first appearance.
std::vector<std::string> parse_keywords(std::string_view text);

}  // namespace vantorel::catalog
