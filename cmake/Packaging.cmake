# Installing and packing: slova into bin/, its manual page into man1/; a
# Debian package from a native build, a zip from a Windows one.
include(GNUInstallDirs)

# Files made at build time for the packages.
function(slova_generated out script in)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${out} -P ${PROJECT_SOURCE_DIR}/cmake/${script}
    DEPENDS ${in} ${PROJECT_SOURCE_DIR}/cmake/${script} VERBATIM)
endfunction()

set(_gen ${PROJECT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_gen})

if(WIN32)
  install(TARGETS slova RUNTIME DESTINATION .)
  # Text files with CR LF line ends: they are read with Windows tools. The
  # README is the one for Windows users, not the developers' Markdown.
  slova_generated(${_gen}/README.txt crlf.cmake ${PROJECT_SOURCE_DIR}/doc/README-windows.txt)
  slova_generated(${_gen}/LICENSE.txt crlf.cmake ${PROJECT_SOURCE_DIR}/LICENSE)
  set(_texts ${_gen}/README.txt ${_gen}/LICENSE.txt)
  # The manual page as plain text, for a system without man.
  find_program(SLOVA_GROFF groff)
  if(SLOVA_GROFF)
    add_custom_command(OUTPUT ${_gen}/slova-lf.txt
      COMMAND ${SLOVA_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/doc/slova.1 > ${_gen}/slova-lf.txt
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/slova.1 VERBATIM)
    slova_generated(${_gen}/slova.txt crlf.cmake ${_gen}/slova-lf.txt)
  else()
    slova_generated(${_gen}/slova.txt crlf.cmake ${PROJECT_SOURCE_DIR}/doc/slova.1)
  endif()
  list(APPEND _texts ${_gen}/slova.txt)
  add_custom_target(slova_package_files ALL DEPENDS ${_texts})
  install(FILES ${_texts} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "slova-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS slova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Compressed as Debian policy has it.
  slova_generated(${_gen}/slova.1.gz gzip.cmake ${PROJECT_SOURCE_DIR}/doc/slova.1)
  slova_generated(${_gen}/changelog.gz gzip.cmake ${PROJECT_SOURCE_DIR}/packaging/changelog)
  add_custom_target(slova_package_files ALL DEPENDS ${_gen}/slova.1.gz ${_gen}/changelog.gz)
  install(FILES ${_gen}/slova.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_gen}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME slova)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C++ run-time is linked in; what remains (the C library) is found by
  # dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_PACKAGE_NAME slova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "slova developers <slova@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word counter for 8-bit DOS text files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# No debugging sections in what is shipped.
set(CPACK_STRIP_FILES ON)
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "slova reads text.txt in the current directory, counts its words and its
distinct words (ASCII letters folded, in order of first appearance), writes
the list and both totals to text.out with CR LF line ends, and shows the
totals. The results are the same bytes on every system.")
include(CPack)
