# The encoder tests decode through the decoder stream (its test helpers) and
# through libtiff, and compare with tiffcp's Group 4 strips.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/compress/support.cpp)
find_library(ZQK_TEST_LIBTIFF tiff REQUIRED)
find_path(ZQK_TEST_LIBTIFF_INCLUDE tiffio.h REQUIRED)
target_include_directories(${target} PRIVATE ${ZQK_TEST_LIBTIFF_INCLUDE})
target_link_libraries(${target} PRIVATE ${ZQK_TEST_LIBTIFF})
