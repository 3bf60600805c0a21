/*
 * Builds an error's text: missing models and runtime failures get a prefix, plain messages stay as
 * they are.
 */
#include "vantorel/ai/error.hpp"

namespace vantorel::ai {

std::string AiError::message() const {
    switch (kind_) {
        case Kind::MissingModel: return "missing model file: " + text_;
        case Kind::Runtime: return "onnx runtime error: " + text_;
        case Kind::Message: break;
    }
    return text_;
}

}  // namespace vantorel::ai
