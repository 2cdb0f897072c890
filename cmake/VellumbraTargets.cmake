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
  if(VELLUMBRA_FUZZ)
    # Coverage for libFuzzer in every library a fuzz target links; the
    # targets themselves link the fuzzer. Undefined behaviour stops the run,
    # so that libFuzzer keeps its input.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
endfunction()

# With VELLUMBRA_UNITY_BUILD a library's sources compile in batches, each batch
# one translation unit, so the headers they share are parsed once a batch. A
# build without it (the debug preset) compiles every source on its own, which
# proves that each includes what it uses.
# In a batch a source also sees what the sources before it included, which can
# hide a missing include. VELLUMBRA_UNITY_REVERSED batches the sources in the
# opposite order: the release build batches them forwards and the sanitizer
# build backwards, so what comes before a source in one comes after it in the
# other, and a source that relies on its predecessors' includes fails in one of
# the two builds unless sources on both sides of it include the same header.
# The batches are written here rather than by CMake's UNITY_BUILD, which
# includes every source by its absolute path: that path would be part of the
# compiler cache's key, and a clone in another folder would miss every batch.
# These include their sources relative to the batch, the same in every clone.
set(VELLUMBRA_UNITY_BATCH_SIZE 16)
function(vellumbra_set_unity target)
  if(NOT VELLUMBRA_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  if(VELLUMBRA_UNITY_REVERSED)
    list(REVERSE sources)
  endif()
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_unity")
  set(kept_sources)
  set(batch_sources)
  set(batch_text)
  set(in_batch 0)
  set(batch_index 0)
  foreach(source IN LISTS sources)
    get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    # A source with definitions of its own compiles on its own: a batch
    # would not carry them.
    get_source_file_property(own_definitions "${source}" COMPILE_DEFINITIONS)
    if(NOT source_path MATCHES "\\.cpp$" OR own_definitions)
      list(APPEND kept_sources "${source}")
      continue()
    endif()
    file(RELATIVE_PATH relative_path "${batch_dir}" "${source_path}")
    string(APPEND batch_text "#include \"${relative_path}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL VELLUMBRA_UNITY_BATCH_SIZE)
      vellumbra_write_unity_batch(batch_file "${batch_dir}" ${batch_index} "${batch_text}")
      list(APPEND batch_sources "${batch_file}")
      set(batch_text)
      set(in_batch 0)
      math(EXPR batch_index "${batch_index} + 1")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    vellumbra_write_unity_batch(batch_file "${batch_dir}" ${batch_index} "${batch_text}")
    list(APPEND batch_sources "${batch_file}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept_sources} ${batch_sources})
  # A batch includes the sources, so GCC takes their file-local types for
  # types from a header and would warn about every class that holds one.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Writes one batch only when its text changed, so that configuring again does
# not recompile it.
function(vellumbra_write_unity_batch out_var batch_dir index text)
  set(batch_file "${batch_dir}/unity_${index}.cpp")
  set(content "/* generated: one translation unit of a unity build */\n${text}")
  set(current)
  if(EXISTS "${batch_file}")
    file(READ "${batch_file}" current)
  endif()
  if(NOT current STREQUAL content)
    file(WRITE "${batch_file}" "${content}")
  endif()
  set(${out_var} "${batch_file}" PARENT_SCOPE)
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

# Test code compiles at VELLUMBRA_TEST_OPTIMIZATION (-O1 unless a preset says
# otherwise) whatever the build type: the libraries under test keep their
# build's optimisation, and the test bodies, mostly the test framework's macros
# and matchers, compile about a quarter faster than at -O3. The sanitizer build
# compiles them at -O0: its instrumentation makes the optimiser the larger part
# of each test file's time, and -O0 hides no report the sanitizers would make.
set(VELLUMBRA_TEST_OPTIMIZATION "-O1" CACHE STRING "Optimisation flag of the test code")
function(vellumbra_set_test_options target)
  vellumbra_set_options(${target})
  target_compile_options(${target} PRIVATE ${VELLUMBRA_TEST_OPTIMIZATION})
endfunction()

# vellumbra_add_test(NAME SOURCES ... LIBS ... [TIMEOUT seconds] [UNITY])
# One executable per layer or subsystem; CTest runs each test case on its own
# so that a hang or crash names the case. With UNITY (and VELLUMBRA_UNITY_BUILD)
# its test files compile in batches like the libraries' sources.
function(vellumbra_add_test name)
  cmake_parse_arguments(ARG "UNITY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  vellumbra_set_test_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vellumbra::test_support GTest::gmock GTest::gtest_main)
  # Every test executable compiles with the same flags, so all of them share
  # the one precompiled header that the test support library makes.
  target_precompile_headers(${name} REUSE_FROM vellumbra_test_support)
  if(ARG_UNITY)
    # At the end of the folder's list file, so that the sources' own
    # properties, set after this call, are known to the batching. A deferred
    # call reads its variables when it runs: the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vellumbra_set_unity [[${name}]])")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# vellumbra_set_test_case_properties(TARGET MATCHING regex PROPERTIES ...)
# Sets ctest properties on the discovered test cases of one test executable
# whose names match the regex (the cases are only known once discovered, so
# the properties are set when ctest reads the tests).
function(vellumbra_set_test_case_properties target)
  cmake_parse_arguments(ARG "" "MATCHING" "PROPERTIES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${ARG_MATCHING}" suffix)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties_${suffix}.cmake")
  list(JOIN ARG_PROPERTIES " " properties)
  file(WRITE "${script}" "foreach(test_name IN LISTS ${target}_TESTS)
  if(test_name MATCHES [==[${ARG_MATCHING}]==])
    set_tests_properties(\"\${test_name}\" PROPERTIES ${properties})
  endif()
endforeach()
")
  # After the discovered tests' own file, which gtest_discover_tests added.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# vellumbra_add_bench(NAME SOURCES ... LIBS ...)
function(vellumbra_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vellumbra_set_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
