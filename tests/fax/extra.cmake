# The fax tests share the decoder-stream test helpers (memory source with
# fault injection, decoder scope, reading in pieces).
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/compress/support.cpp)
