# The generator of platform/oemtable.cpp (run by hand when the table's rule
# changes; test_charset checks that the committed table is its output).
add_executable(gen_oemtable ${CMAKE_SOURCE_DIR}/tools/gen_oemtable.cpp)
