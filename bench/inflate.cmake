# Peers of the inflate benchmark: zlib's inflate and libdeflate.
find_library(ZQK_LIBDEFLATE deflate REQUIRED)
find_path(ZQK_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
target_include_directories(bench_inflate PRIVATE ${ZQK_LIBDEFLATE_INCLUDE})
target_link_libraries(bench_inflate PRIVATE ${ZQK_LIBDEFLATE} ZLIB::ZLIB)
