# The character-map file: tools/cmmapgen writes CMMAP000.BIN into the build's
# toolkit directory from tools/cmmap_manifest.txt, in every build. The
# generator is a build tool: it is compiled plain and optimised, without the
# build's sanitizers or fuzzer instrumentation, so that it runs in seconds.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQK_ICU REQUIRED IMPORTED_TARGET icu-uc)

set(ZQK_CMMAP_MANIFEST ${CMAKE_SOURCE_DIR}/tools/cmmap_manifest.txt)
add_executable(cmmapgen
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/main.cpp
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/encoder.cpp
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/manifest.cpp
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/sources.cpp
  ${CMAKE_SOURCE_DIR}/ut/text/mapprogram.cpp)
target_include_directories(cmmapgen PRIVATE ${CMAKE_SOURCE_DIR}/ut ${CMAKE_SOURCE_DIR}/tools/cmmapgen)
target_link_libraries(cmmapgen PRIVATE PkgConfig::ZQK_ICU)
set_property(TARGET cmmapgen PROPERTY COMPILE_OPTIONS -Wall -Wextra -O2)
set_property(TARGET cmmapgen PROPERTY LINK_OPTIONS "")

set(ZQK_CMMAP_FILE ${ZQK_TECH_DIR_BUILD}/CMMAP000.BIN)
add_custom_command(OUTPUT ${ZQK_CMMAP_FILE}
  COMMAND cmmapgen map ${ZQK_CMMAP_MANIFEST} ${ZQK_CMMAP_FILE}
  DEPENDS cmmapgen ${ZQK_CMMAP_MANIFEST}
  COMMENT "Generating the character-map file CMMAP000.BIN"
  VERBATIM)
add_custom_target(cmmap_file ALL DEPENDS ${ZQK_CMMAP_FILE})
