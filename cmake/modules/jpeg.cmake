# The JPEG decoder's sample kernels (inverse DCT, colour conversion) must give
# the same samples on every build: no multiply and add may be fused.
set_source_files_properties(${CMAKE_SOURCE_DIR}/ut/compress/jpeg/samples.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
