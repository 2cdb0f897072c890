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

  # Raw datagrams into the server's ENet host (the packaged ENet predates
  # upstream fixes to fragment handling).
  vellumbra_add_program(net_enet_datagram_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_enet_datagram_fuzz.cpp
    LIBS vellumbra::net)
  target_compile_options(net_enet_datagram_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(net_enet_datagram_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
vellumbra_add_program(net_decoder_replay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_decoder_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/net_fuzz_replay_main.cpp
  LIBS vellumbra::net)
target_include_directories(net_decoder_replay PRIVATE ${PROJECT_SOURCE_DIR}/src/net)
vellumbra_add_program(net_enet_datagram_replay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_enet_datagram_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/net_fuzz_replay_main.cpp
  LIBS vellumbra::net)
