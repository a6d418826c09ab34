# Run by CPack once the package's files are staged: adds Debian's changelog, compressed as Debian
# wants it (gzip -9, no name or time inside).
string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(REPLACE "@DATE@" "${_date}" _text "${CPACK_TARNWICK_CHANGELOG}")
foreach(_staged IN LISTS CPACK_TEMPORARY_INSTALL_DIRECTORY)
  set(_doc "${_staged}/usr/${CPACK_TARNWICK_DOCDIR}")
  file(MAKE_DIRECTORY "${_doc}")
  file(WRITE "${_doc}/changelog" "${_text}")
  execute_process(COMMAND gzip -9nf "${_doc}/changelog" RESULT_VARIABLE _gzip)
  if(NOT _gzip EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_doc}/changelog")
  endif()
endforeach()
