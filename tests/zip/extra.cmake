# The peer-made archives (Info-ZIP zip, Python's zipfile, 7z) are made once
# per build by tests/zip/make_archives.py, not once per test process.
set(ZQK_ZIP_PEERS ${CMAKE_CURRENT_BINARY_DIR}/zip_peers)
add_custom_command(OUTPUT ${ZQK_ZIP_PEERS}/manifest.txt
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZQK_ZIP_PEERS}
  COMMAND /usr/bin/python3 ${dir}/make_archives.py ${ZQK_ZIP_PEERS}
  DEPENDS ${dir}/make_archives.py
  COMMENT "Making the zip test archives with zip, zipfile and 7z")
add_custom_target(zip_peer_archives DEPENDS ${ZQK_ZIP_PEERS}/manifest.txt)
add_dependencies(${target} zip_peer_archives)
target_compile_definitions(${target} PRIVATE ZQK_ZIP_PEERS="${ZQK_ZIP_PEERS}")
