# The decryption decoder tests reuse the decoder-stream helpers of
# tests/compress and the cipher oracles of tests/crypto (OpenSSL in process,
# pycryptodome through crypto_oracle.py); fixtures come from openssl enc and
# zip at test time.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_sources(${target} PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/compress/support.cpp
  ${CMAKE_SOURCE_DIR}/tests/crypto/crypto_support.cpp)
target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
target_compile_definitions(${target} PRIVATE ZQK_CRYPTO_ORACLE="${CMAKE_SOURCE_DIR}/tests/crypto/crypto_oracle.py")
