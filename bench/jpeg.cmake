# Peer of the JPEG decoder benchmark: libjpeg-turbo through the libjpeg API.
find_package(JPEG REQUIRED)
target_link_libraries(bench_jpeg PRIVATE JPEG::JPEG)
