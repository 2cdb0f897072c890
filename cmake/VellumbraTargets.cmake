# One helper per kind of target, so that every target gets the same language
# level, warnings and sanitizer flags, and adding a test is one line.

function(vellumbra_set_options target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(VELLUMBRA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VELLUMBRA_SANITIZE)
    # No recovery: the first report fails the run.
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # GCC's may-be-uninitialized analysis misreads the sanitizers' shadow code
    # (in std::function and std::regex among others); the release build keeps
    # the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
    target_link_options(${target} PUBLIC -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
endfunction()

# With VELLUMBRA_UNITY_BUILD a library's sources compile in batches, each batch
# one translation unit, so the headers they share are parsed once a batch. A
# build without it compiles every source on its own, which proves that each
# includes what it uses.
function(vellumbra_set_unity target)
  if(VELLUMBRA_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    # A batch includes the sources, so GCC takes their file-local types for
    # types from a header and would warn about every class that holds one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# vellumbra_add_library(NAME ALIAS vellumbra::x SOURCES ... [PUBLIC_INCLUDE dir] [LIBS ...])
# Sources are listed by the caller; headers under include/ are public.
function(vellumbra_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;LIBS;PRIVATE_LIBS;INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()
  vellumbra_set_options(${name})
  vellumbra_set_unity(${name})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# vellumbra_add_program(NAME SOURCES ... LIBS ...)
function(vellumbra_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vellumbra_set_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Test code compiles at -O1 whatever the build type: the libraries under test
# keep their build's optimisation, and the test bodies, mostly the test
# framework's macros and matchers, compile about a quarter faster than at -O3.
function(vellumbra_set_test_options target)
  vellumbra_set_options(${target})
  target_compile_options(${target} PRIVATE -O1)
endfunction()

# vellumbra_add_test(NAME SOURCES ... LIBS ... [TIMEOUT seconds])
# One executable per layer or subsystem; CTest runs each test case on its own
# so that a hang or crash names the case.
function(vellumbra_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  vellumbra_set_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vellumbra::test_support GTest::gmock GTest::gtest_main)
  # Every test executable compiles with the same flags, so all of them share
  # the one precompiled header that the test support library makes.
  target_precompile_headers(${name} REUSE_FROM vellumbra_test_support)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# vellumbra_add_bench(NAME SOURCES ... LIBS ...)
function(vellumbra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vellumbra_set_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
