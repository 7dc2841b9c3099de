# Start-up tests read the build's generated map file.
add_dependencies(${target} cmmap_file)
target_compile_definitions(${target} PRIVATE ZQK_STARTUP_TECH_DIR="${ZQK_TECH_DIR_BUILD}/")
