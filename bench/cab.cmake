# Peer of the cabinet benchmark: libmspack's cabinet decompressor (libmspack-dev).
find_library(ZQK_LIBMSPACK mspack REQUIRED)
find_path(ZQK_LIBMSPACK_INCLUDE mspack.h REQUIRED)
target_include_directories(bench_cab PRIVATE ${ZQK_LIBMSPACK_INCLUDE})
target_link_libraries(bench_cab PRIVATE ${ZQK_LIBMSPACK})
target_compile_definitions(bench_cab PRIVATE ZQK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
