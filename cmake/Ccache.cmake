# Compile through ccache where it is installed. The build scripts set CCACHE_BASEDIR to the
# checkout and CCACHE_NOHASHDIR, so a fresh clone in another folder still hits the cache.
find_program(OSTREL_CCACHE ccache)
if(OSTREL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${OSTREL_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${OSTREL_CCACHE}")
endif()
