#pragma once

// What every target needs: the input as bytes or text and the entry point's declaration. Targets
// that work on files keep them in a testing::TempDir held for the run, so runs leave none behind.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace vantorel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
inline std::span<const std::uint8_t> bytes(const std::uint8_t* data, std::size_t size) { return {data, size}; }

// Takes values off the front of the input, zeros once it is used up: the shapes and numbers a
// model could give, NaN and infinities included.
class Taker {
public:
    Taker(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    template <class T>
    T take() {
        T value{};
        const std::size_t n = rest_.size() < sizeof(T) ? rest_.size() : sizeof(T);
        std::memcpy(&value, rest_.data(), n);
        rest_ = rest_.subspan(n);
        return value;
    }
    // A count of at most `most`.
    std::size_t count(std::size_t most) { return most == 0 ? 0 : take<std::uint16_t>() % (most + 1); }
    // `n` floats; once the input ends, its floats again from the start (zeros for an empty input).
    std::vector<float> floats(std::size_t n) {
        std::vector<float> out(n);
        for (float& v : out) {
            if (rest_.size() < sizeof(float)) rest_ = all_;
            v = rest_.size() < sizeof(float) ? 0.0f : take<float>();
        }
        return out;
    }
    bool empty() const { return rest_.empty(); }

private:
    std::span<const std::uint8_t> rest_;
    std::span<const std::uint8_t> all_ = rest_;
};

}  // namespace vantorel::fuzz
