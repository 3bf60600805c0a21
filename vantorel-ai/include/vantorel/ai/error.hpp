#pragma once

#include <cstdint>
#include <string>

namespace vantorel::ai {

// The error of every AI operation. It holds one text; the display text depends on the kind.
class AiError {
public:
    enum class Kind : std::uint8_t { MissingModel, Runtime, Message };

    // A model file that is not in the models folder, by its bare file name.
    static AiError missing_model(std::string file_name) { return {Kind::MissingModel, std::move(file_name)}; }
    // A failure of ONNX Runtime or of the AI code around it.
    static AiError runtime(std::string message) { return {Kind::Runtime, std::move(message)}; }
    // A sentence for the user, shown as it is.
    static AiError user_message(std::string text) { return {Kind::Message, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // "missing model file: <name>", "onnx runtime error: <message>" or the text unchanged.
    std::string message() const;

    bool operator==(const AiError&) const = default;

private:
    AiError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace vantorel::ai
