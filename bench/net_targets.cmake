# Load-measurement and fuzzing programs of the room service. Included from the
# load tool's CMakeLists so that they build beside it.

pkg_check_modules(NET_BENCH_ENET REQUIRED IMPORTED_TARGET libenet)

vellumbra_add_program(enet_bare_relay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/enet_bare_relay.cpp
  LIBS PkgConfig::NET_BENCH_ENET)

# The decoder fuzz target: a libFuzzer binary with clang, a replay of saved
# inputs with any compiler. net_tests replays the saved corpus as well.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The codec is compiled into the target so that libFuzzer sees its branches.
  vellumbra_add_program(net_decoder_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_decoder_fuzz.cpp
            ${PROJECT_SOURCE_DIR}/src/net/codec/protocol.cpp
            ${PROJECT_SOURCE_DIR}/src/net/codec/value.cpp
    LIBS glm::glm fmt::fmt)
  target_include_directories(net_decoder_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/net
    ${PROJECT_SOURCE_DIR}/src/net/include ${PROJECT_SOURCE_DIR}/src/engine/include
    ${MSGPACK_CXX_INCLUDE_DIR})
  target_compile_definitions(net_decoder_fuzz PRIVATE MSGPACK_NO_BOOST)
  target_compile_options(net_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(net_decoder_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

endif()
vellumbra_add_program(net_decoder_replay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_decoder_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/net_fuzz_replay_main.cpp
  LIBS vellumbra::net)
target_include_directories(net_decoder_replay PRIVATE ${PROJECT_SOURCE_DIR}/src/net)

# The room service's other fuzz targets (bench/net_fuzz_targets.hpp): each a
# libFuzzer program NAME_fuzz with clang, and NAME_replay of saved inputs with
# any compiler; net_tests replays their saved corpora through them as well.
function(vellumbra_add_net_fuzz name)
  set(source ${PROJECT_SOURCE_DIR}/bench/${name}_fuzz.cpp)
  set(programs ${name}_replay)
  vellumbra_add_program(${name}_replay
    SOURCES ${source} ${PROJECT_SOURCE_DIR}/bench/net_fuzz_replay_main.cpp
    LIBS vellumbra::net vellumbra::enet)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    vellumbra_add_program(${name}_fuzz SOURCES ${source} LIBS vellumbra::net vellumbra::enet)
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    list(APPEND programs ${name}_fuzz)
  endif()
  foreach(program ${programs})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/src/net)
    target_compile_definitions(${program} PRIVATE VELLUMBRA_FUZZ_ENTRY)
  endforeach()
endfunction()
# Raw datagrams into a fresh server host from a fresh peer (the packaged ENet
# predates upstream fixes to fragment handling).
vellumbra_add_net_fuzz(net_enet_datagram)
# Hellos, connects and other datagrams against the connect cookie.
vellumbra_add_net_fuzz(net_connect_cookie)
# Sessions of several peers against the room logic.
vellumbra_add_net_fuzz(net_room_session)
