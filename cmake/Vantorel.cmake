# Shared declarations of the project's libraries, their tests and embedded files.

# g++ 12 reports false maybe-uninitialized warnings around std::optional and std::variant at -O2
# (the sanitizer and valgrind runs catch real uninitialised reads), and false restrict warnings on
# `"text" + std::string` at -O3.
set(VANTOREL_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized -Wno-restrict)
set(VANTOREL_TEST_TIMEOUT 300 CACHE STRING "Per-test timeout in seconds")

# Debian's interpreter first: its modules (python3-onnx, python3-numpy from scripts/setup) are seen
# by it alone, and the first python3 on PATH may be another build.
find_program(VANTOREL_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VANTOREL_PYTHON3)
  find_program(VANTOREL_PYTHON3 NAMES python3 REQUIRED)
endif()

# vantorel_library(<word> [DEPS targets...] [LIBS targets...] [TEST_LIBS targets...]
#                  [TEST_LABEL label] [TEST_ENV VAR=value...])
# Declares the static library vantorel-<word> from src/*.cpp with include/ as its public headers,
# and, when tests/ holds sources, the test program vantorel-<word>-tests registered with CTest.
function(vantorel_library word)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TEST_LABEL" "DEPS;LIBS;TEST_LIBS;TEST_ENV")
  set(target vantorel-${word})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)

  if(VANTOREL_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      if(NOT ARG_TEST_LABEL)
        set(ARG_TEST_LABEL unit)
      endif()
      add_executable(${target}-tests ${test_sources})
      target_include_directories(${target}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_compile_options(${target}-tests PRIVATE ${VANTOREL_WARNINGS})
      target_link_libraries(${target}-tests PRIVATE ${target} vantorel-testing ${ARG_TEST_LIBS}
                                                    GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${target}-tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${VANTOREL_TEST_TIMEOUT} LABELS ${ARG_TEST_LABEL}
                   ENVIRONMENT "${ARG_TEST_ENV}")
    endif()
  endif()
endfunction()

# vantorel_embed(<target> <registry> BASE <dir> FILES <files...>)
# Compiles the files into <target> as a registry in namespace vantorel::embedded::<registry>:
#   std::string_view find(std::string_view relative_path);   // empty when absent
#   std::size_t count(); std::string_view name_at(std::size_t); std::string_view data_at(std::size_t);
# The consuming library declares these functions itself.
function(vantorel_embed target registry)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "BASE" "FILES")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${registry}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DREGISTRY=${registry} -DBASE=${ARG_BASE}
            "-DFILES=${ARG_FILES}" -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${ARG_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${registry}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vantorel_asan_library(<word> [SOURCES <more sources...>] [LIBS <targets...>])
# The library's own sources once more under AddressSanitizer and UBSan, as the static library
# vantorel-<word>-asan, for the fuzz corpus replays (fuzz/), which link it in place of the plain one.
function(vantorel_asan_library word)
  if(NOT (VANTOREL_BUILD_TESTS AND VANTOREL_ASAN_TESTS) OR VANTOREL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBS")
  set(lib vantorel-${word}-asan)
  file(GLOB_RECURSE library_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${lib} STATIC ${library_sources} ${ARG_SOURCES})
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(${lib} PRIVATE ${VANTOREL_WARNINGS} ${sanitize})
  target_link_options(${lib} INTERFACE ${sanitize})
  target_link_libraries(${lib} PUBLIC ${ARG_LIBS})
endfunction()

# vantorel_asan_tests(<word> TESTS <test sources...> [SOURCES <more sources...>] [LIBS <targets...>])
# The given tests once more, with the library's own sources built under AddressSanitizer and
# UBSan (CTest label "asan", test names prefixed "asan.").
function(vantorel_asan_tests word)
  if(NOT (VANTOREL_BUILD_TESTS AND VANTOREL_ASAN_TESTS))
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "TESTS;SOURCES;LIBS")
  set(target vantorel-${word}-asan-tests)
  file(GLOB_RECURSE library_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_executable(${target} ${ARG_TESTS} ${library_sources} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/src
                                               ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  set(sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(${target} PRIVATE ${VANTOREL_WARNINGS} ${sanitize})
  target_link_options(${target} PRIVATE ${sanitize})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} vantorel-testing GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "asan."
    PROPERTIES TIMEOUT ${VANTOREL_TEST_TIMEOUT} LABELS asan)
  # The fuzz corpus replays (fuzz/) link the reader's library sanitized.
  if(word MATCHES "^(contract|codecs|catalog|ai)$")
    vantorel_asan_library(${word} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  endif()
endfunction()
