# Peer of the BiDi benchmark: libfribidi's fribidi_log2vis.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZQK_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
target_link_libraries(bench_bidi PRIVATE PkgConfig::ZQK_FRIBIDI)
