/*
 * Builds an error's text from a prefix chosen by kind_ and the stored cause_, or from cause_ alone
 * for any other value.
 */
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

std::string CodecError::message() const {
    switch (kind_) {
        case Kind::Io: return "io error: " + cause_;
        case Kind::Image: return "image error: " + cause_;
        case Kind::Raw: return "raw decode error: " + cause_;
        case Kind::Unsupported: return "unsupported format: " + cause_;
    }
    return cause_;
}

}  // namespace vantorel::codecs
