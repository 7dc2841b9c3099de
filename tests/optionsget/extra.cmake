# A localisation library with one default display font alias, in a toolkit
# directory of its own (the reset of an alias table reads it).
set(ZQK_OPTGET_TECH_DIR ${CMAKE_CURRENT_BINARY_DIR}/optionsget_tech)
add_library(optget_zqklo MODULE ${dir}/lolib/strings.cpp)
set_target_properties(optget_zqklo PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME "zqklo"
  LIBRARY_OUTPUT_DIRECTORY ${ZQK_OPTGET_TECH_DIR})
add_dependencies(${target} optget_zqklo)
target_compile_definitions(${target} PRIVATE ZQK_OPTGET_TECH_DIR="${ZQK_OPTGET_TECH_DIR}/")
# The same strings as the localisation library of suffix "fr", alone in a
# directory of its own.
add_library(optget_zqklofr MODULE ${dir}/lolib/strings.cpp)
set_target_properties(optget_zqklofr PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME "zqklofr"
  LIBRARY_OUTPUT_DIRECTORY ${ZQK_OPTGET_TECH_DIR}/fr)
add_dependencies(${target} optget_zqklofr)
