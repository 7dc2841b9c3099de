# The cipher benchmark measures OpenSSL's libcrypto (EVP) beside the library.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(bench_crypto PRIVATE OpenSSL::Crypto)
