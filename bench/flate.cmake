# Peer of the byte-pull DEFLATE benchmark: zlib's inflate.
target_link_libraries(bench_flate PRIVATE ZLIB::ZLIB)
