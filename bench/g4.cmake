# Peer of the Group 4 encoder benchmark: libtiff's G4 encoder (Debian's libtiff-dev).
find_library(ZQK_LIBTIFF tiff REQUIRED)
find_path(ZQK_LIBTIFF_INCLUDE tiffio.h REQUIRED)
target_include_directories(bench_g4 PRIVATE ${ZQK_LIBTIFF_INCLUDE})
target_link_libraries(bench_g4 PRIVATE ${ZQK_LIBTIFF})
