# The generator of ut/text/bidi_tables.cpp (run by hand when the Unicode
# data or the table's rule changes; test_bidi checks that the committed
# table is its output for Debian's unicode-data).
add_executable(gen_bidi_tables ${CMAKE_SOURCE_DIR}/tools/gen_bidi_tables.cpp)
set_property(TARGET gen_bidi_tables PROPERTY COMPILE_OPTIONS -Wall -Wextra -O2)
set_property(TARGET gen_bidi_tables PROPERTY LINK_OPTIONS "")
