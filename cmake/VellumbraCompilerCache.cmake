# Compiles through ccache when it is installed. The cache lives outside the
# build tree (ccache's own default, or CCACHE_DIR), so a fresh clone on the
# same machine reuses what an earlier build compiled.
option(VELLUMBRA_CCACHE "Compile through ccache when it is installed" ON)

if(VELLUMBRA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VELLUMBRA_CCACHE_PROGRAM ccache)
  find_program(VELLUMBRA_ENV_PROGRAM env)
  if(VELLUMBRA_CCACHE_PROGRAM AND VELLUMBRA_ENV_PROGRAM)
    # base_dir makes paths inside the source tree relative and nohashdir
    # leaves the working folder out of the key of builds with debug
    # information, so two clones in different folders share their entries;
    # the precompiled headers are cacheable only when ccache may ignore their
    # time stamps and defines.
    set(CMAKE_CXX_COMPILER_LAUNCHER
      ${VELLUMBRA_ENV_PROGRAM}
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${VELLUMBRA_CCACHE_PROGRAM})
    message(STATUS "Compiling through ${VELLUMBRA_CCACHE_PROGRAM}")
  endif()
endif()
