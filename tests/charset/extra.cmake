# The OEM table test runs the table's generator.
add_dependencies(${target} gen_oemtable)
target_compile_definitions(${target} PRIVATE ZQK_GEN_OEMTABLE="$<TARGET_FILE:gen_oemtable>")
