# The LZMA SDK (9.20 interface, Debian's source package lzma 9.22), which
# scripts/deps fetches, checks and unpacks into build/deps/lzma. The parts the
# 7z reader uses are compiled into a static library whose headers stay
# private: only the 7z sources of ut/io/archive see them, so they never mix
# with liblzma's. 7zDec.c is not compiled: ut/io/archive/sevenz_folder.cpp
# provides SzFolder_Decode.
set(ZQK_LZMA_SDK_DIR "${CMAKE_SOURCE_DIR}/build/deps/lzma/sdk/lzma-9.22/C" CACHE PATH
  "The C folder of the unpacked LZMA SDK 9.22")
set(ZQK_LZMA_SDK_FILES 7zIn 7zBuf 7zCrc 7zCrcOpt CpuArch 7zStream LzmaDec Lzma2Dec Ppmd7 Ppmd7Dec Bcj2 Bra Bra86
  BraIA64 Delta)
set(ZQK_LZMA_SDK_SOURCES "")
foreach(f ${ZQK_LZMA_SDK_FILES})
  if(NOT EXISTS "${ZQK_LZMA_SDK_DIR}/${f}.c")
    message(FATAL_ERROR "The LZMA SDK is missing (${ZQK_LZMA_SDK_DIR}/${f}.c): run scripts/deps, which fetches "
      "Debian's source package lzma into build/deps/lzma, or set ZQK_LZMA_SDK_DIR.")
  endif()
  list(APPEND ZQK_LZMA_SDK_SOURCES "${ZQK_LZMA_SDK_DIR}/${f}.c")
endforeach()

add_library(zqk_lzma_sdk STATIC ${ZQK_LZMA_SDK_SOURCES})
target_include_directories(zqk_lzma_sdk PRIVATE "${ZQK_LZMA_SDK_DIR}")
target_compile_definitions(zqk_lzma_sdk PRIVATE _7ZIP_PPMD_SUPPPORT)
# Third-party code, compiled as it comes.
target_compile_options(zqk_lzma_sdk PRIVATE -w)
# On x86 the SDK loads its little-endian fields through unaligned pointers
# (CpuArch.h), by design.
if(ZQK_SANITIZE OR ZQK_FUZZ)
  target_compile_options(zqk_lzma_sdk PRIVATE -fno-sanitize=alignment)
endif()

# The 7z sources alone include the SDK's headers.
file(GLOB ZQK_SEVENZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ut/io/archive/sevenz*.cpp)
set_source_files_properties(${ZQK_SEVENZ_SOURCES} TARGET_DIRECTORY zqkut_objs PROPERTIES
  INCLUDE_DIRECTORIES "${ZQK_LZMA_SDK_DIR}")
target_link_libraries(zqkut_static PUBLIC zqk_lzma_sdk)
# The SDK calls back into the library (SzFolder_Decode): static links list
# the two archives around each other.
target_link_libraries(zqk_lzma_sdk INTERFACE zqkut_static)
if(TARGET zqkut)
  target_link_libraries(zqkut PRIVATE zqk_lzma_sdk)
endif()
