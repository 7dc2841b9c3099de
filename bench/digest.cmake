# The digest benchmark measures OpenSSL's libcrypto beside the library.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_digest PRIVATE OpenSSL::Crypto)
