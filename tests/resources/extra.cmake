# Localisation and annotation libraries for test_resources, named as the
# library looks for them, in a toolkit directory of their own. Two of them
# carry suffixes the library must refuse to load.
set(ZQK_RES_TECH_DIR ${CMAKE_CURRENT_BINARY_DIR}/resources_tech)
foreach(entry "zqklo|BASE" "zqklode|DE" "zqklopt-BR|PT" "zqklotoolong|DE" "zqklod.e|DE" "zqkanno|ANNO")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 variant)
  string(MAKE_C_IDENTIFIER "${file}" lib)
  set(lib reslib_${lib})
  add_library(${lib} MODULE ${dir}/lolib/lostrings.cpp)
  target_compile_definitions(${lib} PRIVATE ZQK_LO_${variant})
  set_target_properties(${lib} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME "${file}"
    LIBRARY_OUTPUT_DIRECTORY ${ZQK_RES_TECH_DIR})
  add_dependencies(${target} ${lib})
endforeach()
target_compile_definitions(${target} PRIVATE ZQK_RES_TECH_DIR="${ZQK_RES_TECH_DIR}/")
