# Peer of the XML benchmark: expat (libexpat1-dev); its input includes the
# committed LibreOffice fixtures.
find_package(EXPAT REQUIRED)
target_link_libraries(bench_xml PRIVATE EXPAT::EXPAT)
target_compile_definitions(bench_xml PRIVATE ZQK_XML_FIXTURES="${CMAKE_SOURCE_DIR}/tests/data/xml")
