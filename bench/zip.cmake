# Peer of the zip benchmark: libzip (Debian's libzip-dev).
find_library(ZQK_LIBZIP zip REQUIRED)
find_path(ZQK_LIBZIP_INCLUDE zip.h REQUIRED)
target_include_directories(bench_zip PRIVATE ${ZQK_LIBZIP_INCLUDE})
target_link_libraries(bench_zip PRIVATE ${ZQK_LIBZIP})
