# The JPEG decoder's inverse DCT must give the same samples on every build:
# no multiply-add may be fused.
set_source_files_properties(${CMAKE_SOURCE_DIR}/ut/compress/jpeg/idct.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
