// A shared library that offers ONNX Runtime's entry with the version text VANTOREL_FAKE_VERSION
// and no API table, or, without that definition, no entry at all.

#include <onnxruntime_c_api.h>

#include <cstdint>

#ifdef VANTOREL_FAKE_VERSION

namespace {

const OrtApi* ORT_API_CALL fake_get_api(std::uint32_t) NO_EXCEPTION { return nullptr; }
const char* ORT_API_CALL fake_version() NO_EXCEPTION { return VANTOREL_FAKE_VERSION; }

const OrtApiBase kFakeBase{fake_get_api, fake_version};

}  // namespace

const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) NO_EXCEPTION { return &kFakeBase; }

#else

extern "C" __attribute__((visibility("default"))) int vantorel_fake_runtime_marker() { return 1; }

#endif
