# libjpeg-turbo is the peer: its float IDCT without fancy upsampling decodes
# what cjpeg and the libjpeg API write; the decoder-stream helpers come from
# the decoder-stream tests.
find_package(JPEG REQUIRED)
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/compress/support.cpp)
target_link_libraries(${target} PRIVATE JPEG::JPEG)
