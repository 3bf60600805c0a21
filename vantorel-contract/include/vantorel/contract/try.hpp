#pragma once

// VANTOREL_TRY(expr): returns the error of a failed std::expected from the enclosing function
// (whose error type it must convert to); a success's value is dropped.

#include <expected>
#include <utility>

#ifndef VANTOREL_TRY
#define VANTOREL_TRY(expr)                                             \
    do {                                                               \
        if (auto vantorel_try_ = (expr); !vantorel_try_)               \
            return std::unexpected(std::move(vantorel_try_.error()));  \
    } while (0)
#endif
