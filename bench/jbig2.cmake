# Peer of the JBIG2 benchmark: jbig2dec.
find_library(ZQK_JBIG2DEC jbig2dec REQUIRED)
target_link_libraries(bench_jbig2 PRIVATE ${ZQK_JBIG2DEC})
target_compile_definitions(bench_jbig2 PRIVATE ZQK_SHARED_FIXTURES="${CMAKE_SOURCE_DIR}/../shared/fixtures")
