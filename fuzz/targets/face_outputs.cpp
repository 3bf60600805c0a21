// The face models' outputs as the readers take them: the detector's per-stride scores, boxes and
// key points of any length, overlap removal, the records and their embeddings, and the face
// mesh's points.

#include "fuzz_input.hpp"
#include "vantorel/ai/face_mesh.hpp"
#include "vantorel/ai/faces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::ai;
    vantorel::fuzz::Taker in(data, size);
    std::vector<faces::StrideOutputs> strides(in.count(4));
    for (faces::StrideOutputs& s : strides) {
        s.stride = in.take<std::uint16_t>();
        for (std::vector<float>* list : {&s.cls, &s.obj, &s.bbox, &s.kps}) *list = in.floats(in.count(4000));
    }
    const float scale = in.take<float>(), ox = in.take<float>(), oy = in.take<float>();
    std::vector<faces::FaceDetection> found = faces::decode_detections(strides, scale, ox, oy);
    found = faces::suppress_overlaps(std::move(found), in.take<float>());

    const std::vector<float> embedding = in.floats(in.count(1024));
    const float width = in.take<float>(), height = in.take<float>();
    (void)faces::to_face_records(found, width, height, true, [&](const faces::FaceDetection&) {
        return std::expected<std::vector<float>, AiError>(embedding);
    });

    const std::vector<float> mesh = in.floats(in.count(3 * 478 + 8));
    const faces::CropTransform transform{in.take<float>(), in.take<float>(), in.take<float>(), in.take<float>()};
    const std::size_t first = in.count(600), last = in.count(600);
    (void)face_mesh::to_image_points(mesh, first, last, transform);
    return 0;
}
