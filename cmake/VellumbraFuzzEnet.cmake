# The fuzz build's ENet: Debian's source package (fetched and checked by
# scripts/fetch_enet_source) compiled with the fuzzer's coverage and the
# address sanitizer, so that libFuzzer sees ENet's branches. Defines
# vellumbra_enet_fuzz; every other build links the packaged library.

set(VELLUMBRA_ENET_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/enet-source/enet" CACHE PATH
  "ENet's unpacked source package for the fuzz build (scripts/fetch_enet_source)")
if(NOT EXISTS "${VELLUMBRA_ENET_SOURCE_DIR}/protocol.c")
  message(FATAL_ERROR "The fuzz build needs ENet's source in ${VELLUMBRA_ENET_SOURCE_DIR}: "
    "run scripts/fetch_enet_source first (or set VELLUMBRA_ENET_SOURCE_DIR).")
endif()
enable_language(C)

set(ENET_FUZZ_SOURCES callbacks.c compress.c host.c list.c packet.c peer.c protocol.c unix.c)
list(TRANSFORM ENET_FUZZ_SOURCES PREPEND "${VELLUMBRA_ENET_SOURCE_DIR}/")
add_library(vellumbra_enet_fuzz STATIC ${ENET_FUZZ_SOURCES})
# What ENet's own configure step finds on Linux.
target_compile_definitions(vellumbra_enet_fuzz PRIVATE HAS_FCNTL=1 HAS_POLL=1 HAS_GETNAMEINFO=1
  HAS_GETADDRINFO=1 HAS_GETHOSTBYNAME_R=1 HAS_GETHOSTBYADDR_R=1 HAS_INET_PTON=1 HAS_INET_NTOP=1
  HAS_MSGHDR_FLAGS=1 HAS_SOCKLEN_T=1)
# Before the system's include folder, so that our code sees the same headers.
target_include_directories(vellumbra_enet_fuzz BEFORE PUBLIC "${VELLUMBRA_ENET_SOURCE_DIR}/include")
target_compile_options(vellumbra_enet_fuzz PRIVATE -g -O1 -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,address)
target_link_options(vellumbra_enet_fuzz INTERFACE -fsanitize=address)
