# The cipher and digest tests compare with OpenSSL's libcrypto in process and
# with python3-pycryptodome through crypto_oracle.py.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(${target} PRIVATE OpenSSL::Crypto)
target_compile_definitions(${target} PRIVATE ZQK_CRYPTO_ORACLE="${CMAKE_CURRENT_LIST_DIR}/crypto_oracle.py")
