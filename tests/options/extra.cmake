# A localisation library with default font-alias strings, in a toolkit
# directory of its own.
set(ZQK_OPT_TECH_DIR ${CMAKE_CURRENT_BINARY_DIR}/options_tech)
add_library(optlib_zqklo MODULE ${dir}/lolib/aliasstrings.cpp)
set_target_properties(optlib_zqklo PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME "zqklo"
  LIBRARY_OUTPUT_DIRECTORY ${ZQK_OPT_TECH_DIR})
add_dependencies(${target} optlib_zqklo)
target_compile_definitions(${target} PRIVATE ZQK_OPT_TECH_DIR="${ZQK_OPT_TECH_DIR}/")
