# The inflate fuzz entry doubles as the differential check of the tests
# (differential_test.cpp runs it over mutated streams and the fuzz corpus).
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/inflate.cpp)
target_compile_definitions(${target} PRIVATE ZQK_FUZZ_CORPUS="${CMAKE_SOURCE_DIR}/fuzz/corpus")
