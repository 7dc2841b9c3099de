# Peer of the LZX benchmark: libmspack's cabinet decompressor (libmspack-dev).
find_library(ZQK_LIBMSPACK mspack REQUIRED)
find_path(ZQK_LIBMSPACK_INCLUDE mspack.h REQUIRED)
target_include_directories(bench_lzx PRIVATE ${ZQK_LIBMSPACK_INCLUDE})
target_link_libraries(bench_lzx PRIVATE ${ZQK_LIBMSPACK})
target_compile_definitions(bench_lzx PRIVATE ZQK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           ZQK_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures")
