# The BiDi tests read the generated map file of the build's toolkit
# directory (Windows-1255 and 1256 input), run the table generator, and run
# fribidi (libfribidi-bin) as the reference.
add_dependencies(${target} cmmap_file gen_bidi_tables)
target_compile_definitions(${target} PRIVATE
  ZQK_CMMAP_TECH_DIR="${ZQK_TECH_DIR_BUILD}"
  ZQK_GEN_BIDI_TABLES="$<TARGET_FILE:gen_bidi_tables>")
