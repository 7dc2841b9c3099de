# Peer of the fax benchmark: libtiff's Group 4 decoder (Debian's libtiff-dev).
find_library(ZQK_LIBTIFF tiff REQUIRED)
find_path(ZQK_LIBTIFF_INCLUDE tiffio.h REQUIRED)
target_include_directories(bench_fax PRIVATE ${ZQK_LIBTIFF_INCLUDE})
target_link_libraries(bench_fax PRIVATE ${ZQK_LIBTIFF})
