# The fuzz build: every library compiled with the sanitizers and GCC's coverage hooks (trace-pc for
# edges, trace-cmp for comparisons), which the shim and clang's libFuzzer runtime turn into feedback.
# clang cannot build the project (libstdc++'s std::expected), so GCC does.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "VANTOREL_FUZZ needs g++ (the coverage shim follows GCC's trace-pc hook)")
endif()
set(VANTOREL_FUZZ_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_compile_options(${VANTOREL_FUZZ_SANITIZE} -fsanitize-coverage=trace-pc,trace-cmp)
add_link_options(${VANTOREL_FUZZ_SANITIZE})
