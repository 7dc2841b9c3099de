# The reference streams made by real encoders (tests/data/textdec/make_refs.py)
# are made once per build, not once per test process. The decoder-stream test
# helpers come from tests/compress.
set(ZQK_TEXTDEC_REFS ${CMAKE_CURRENT_BINARY_DIR}/textdec_refs)
add_custom_command(OUTPUT ${ZQK_TEXTDEC_REFS}/MANIFEST
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZQK_TEXTDEC_REFS}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/data/textdec/make_refs.py ${ZQK_TEXTDEC_REFS}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/textdec/make_refs.py
  COMMENT "Making the text-decoder reference streams with their encoders")
add_custom_target(textdec_refs DEPENDS ${ZQK_TEXTDEC_REFS}/MANIFEST)
add_dependencies(${target} textdec_refs)
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/compress/support.cpp)
target_compile_definitions(${target} PRIVATE ZQK_TEXTDEC_REFS="${ZQK_TEXTDEC_REFS}")
