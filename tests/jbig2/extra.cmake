# jbig2dec is the reference decoder the JBIG2 tests compare whole pages with.
find_library(ZQK_JBIG2DEC jbig2dec REQUIRED)
target_link_libraries(${target} PRIVATE ${ZQK_JBIG2DEC})
