# Peer of the LZW benchmark: libtiff's LZW decoder (and zlib, for the corpus).
find_package(TIFF REQUIRED)
target_link_libraries(bench_lzw PRIVATE TIFF::TIFF ZLIB::ZLIB)
