# Peer of the JPEG encoder benchmark: libjpeg-turbo through the libjpeg API.
find_package(JPEG REQUIRED)
target_link_libraries(bench_jpegenc PRIVATE JPEG::JPEG)
