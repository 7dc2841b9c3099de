# The map tests read the generated map file of the build's toolkit directory,
# run the generator, and compare the maps with their sources through the
# generator's own manifest reader and source tables (glibc iconv and ICU).
add_dependencies(${target} cmmap_file cmmapgen)
target_sources(${target} PRIVATE
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/manifest.cpp
  ${CMAKE_SOURCE_DIR}/tools/cmmapgen/sources.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tools/cmmapgen)
target_link_libraries(${target} PRIVATE PkgConfig::ZQK_ICU)
target_compile_definitions(${target} PRIVATE
  ZQK_CMMAP_TECH_DIR="${ZQK_TECH_DIR_BUILD}"
  ZQK_CMMAPGEN="$<TARGET_FILE:cmmapgen>"
  ZQK_CMMAP_MANIFEST="${ZQK_CMMAP_MANIFEST}")
