# Installing and packing: slova into bin/, its manual page into man1/; a
# Debian package from a native build, a zip from a Windows one.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS slova RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  # The manual page as plain text, for a system without man.
  find_program(SLOVA_GROFF groff)
  if(SLOVA_GROFF)
    set(_manual_txt ${PROJECT_BINARY_DIR}/slova.txt)
    add_custom_command(OUTPUT ${_manual_txt}
      COMMAND ${SLOVA_GROFF} -man -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/doc/slova.1 > ${_manual_txt}
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/slova.1 VERBATIM)
    add_custom_target(slova_manual_txt ALL DEPENDS ${_manual_txt})
    install(FILES ${_manual_txt} DESTINATION .)
  else()
    install(FILES doc/slova.1 DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "slova-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(TARGETS slova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES doc/slova.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "slova reads text.txt in the current directory, counts its words and its
distinct words (ASCII letters folded, in order of first appearance), writes
the list and both totals to text.out with CR LF line ends, and shows the
totals. The results are the same bytes on every system.")
include(CPack)
