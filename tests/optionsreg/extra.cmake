# A localisation library with day and month names, named for the language
# suffix "de", in a toolkit directory of its own.
set(ZQK_OPTREG_TECH_DIR ${CMAKE_CURRENT_BINARY_DIR}/optionsreg_tech)
add_library(optreglib_zqklode MODULE ${dir}/lolib/namestrings.cpp)
set_target_properties(optreglib_zqklode PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME "zqklode"
  LIBRARY_OUTPUT_DIRECTORY ${ZQK_OPTREG_TECH_DIR})
add_dependencies(${target} optreglib_zqklode)
target_compile_definitions(${target} PRIVATE ZQK_OPTREG_TECH_DIR="${ZQK_OPTREG_TECH_DIR}/")
