# The compound-file benchmark measures libgsf beside the library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
target_link_libraries(bench_ole2 PRIVATE PkgConfig::GSF)
