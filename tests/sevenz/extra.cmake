# The 7z archives are made once per build by tests/sevenz/make_archives.py
# with 7-Zip's 7zz, beside what 7zz itself extracts from them.
set(ZQK_SEVENZ_PEERS ${CMAKE_CURRENT_BINARY_DIR}/sevenz_peers)
add_custom_command(OUTPUT ${ZQK_SEVENZ_PEERS}/manifest.txt
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZQK_SEVENZ_PEERS}
  COMMAND /usr/bin/python3 ${dir}/make_archives.py ${ZQK_SEVENZ_PEERS}
  DEPENDS ${dir}/make_archives.py
  COMMENT "Making the 7z test archives with 7zz")
add_custom_target(sevenz_peer_archives DEPENDS ${ZQK_SEVENZ_PEERS}/manifest.txt)
add_dependencies(${target} sevenz_peer_archives)
target_compile_definitions(${target} PRIVATE ZQK_SEVENZ_PEERS="${ZQK_SEVENZ_PEERS}")
# The folder tests call SzFolder_Decode with the SDK's records.
target_include_directories(${target} PRIVATE ${ZQK_LZMA_SDK_DIR})
