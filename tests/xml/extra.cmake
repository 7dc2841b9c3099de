# The XML tests read through the decoder tests' memory source (fault
# injection, short reads) and run Python's expat (/usr/bin/python3) as the
# reference on a generated corpus and on the LibreOffice fixtures.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/compress/support.cpp)
target_compile_definitions(${target} PRIVATE ZQK_XML_SCRIPTS="${CMAKE_SOURCE_DIR}/tests/xml")
