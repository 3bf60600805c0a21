#pragma once

#include <gtest/gtest.h>

#include "vantorel/ai/runtime.hpp"

// Skips the test when this program finds no ONNX Runtime library.
#define REQUIRE_RUNTIME()                                                                      \
    do {                                                                                       \
        if (auto runtime = vantorel::ai::init_onnx_runtime(); !runtime)                        \
            GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message(); \
    } while (false)
