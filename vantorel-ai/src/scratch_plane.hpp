#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace vantorel::ai {

// A plane of floats left uninitialised when made, for buffers that are written in full before
// they are read: large planes then cost no serial clearing pass.
class ScratchPlane {
public:
    ScratchPlane() = default;
    explicit ScratchPlane(std::size_t size) : data_(std::make_unique_for_overwrite<float[]>(size)), size_(size) {}

    float& operator[](std::size_t i) { return data_[i]; }
    float operator[](std::size_t i) const { return data_[i]; }
    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<float> span() { return {data_.get(), size_}; }
    operator std::span<const float>() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<float[]> data_;
    std::size_t size_ = 0;
};

}  // namespace vantorel::ai
