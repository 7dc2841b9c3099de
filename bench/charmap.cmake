# The map benchmark reads the build's generated map file; iconv(3) (the
# peer) is part of glibc.
add_dependencies(bench_${name} cmmap_file)
target_compile_definitions(bench_${name} PRIVATE ZQK_CMMAP_TECH_DIR="${ZQK_TECH_DIR_BUILD}")
