#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel::codecs {

// The error of every codecs operation. The display text is the variant's prefix followed directly
// by its cause.
class CodecError {
public:
    enum class Kind : std::uint8_t { Io, Image, Raw, Unsupported };

    static CodecError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
    static CodecError io(const std::error_code& ec) { return {Kind::Io, ec.message()}; }
    static CodecError image(std::string cause) { return {Kind::Image, std::move(cause)}; }
    static CodecError raw(std::string cause) { return {Kind::Raw, std::move(cause)}; }
    static CodecError unsupported(std::string cause) { return {Kind::Unsupported, std::move(cause)}; }

    Kind kind() const { return kind_; }
    const std::string& cause() const { return cause_; }
    // "io error: ...", "image error: ...", "raw decode error: ...", "unsupported format: ...".
    std::string message() const;

    bool operator==(const CodecError&) const = default;

private:
    CodecError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

    Kind kind_;
    std::string cause_;
};

}  // namespace vantorel::codecs
