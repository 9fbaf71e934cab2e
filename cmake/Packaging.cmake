# Installing and packing: slova into bin/, its manual page into man1/, the
# licence into the documents; a zip from a Windows build. The Debian package
# is built from debian/ (dpkg-buildpackage), which installs the same way.
include(GNUInstallDirs)

# Files made at build time for the zip.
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
  install(FILES ${PROJECT_SOURCE_DIR}/doc/slova.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
endif()

# Written into CPack's configuration as they are here, regular expressions
# and all.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME slova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "slova developers <slova@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word counter for 8-bit DOS text files")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# No debugging sections in what is shipped.
set(CPACK_STRIP_FILES ON)
# The source tarball (`cpack --config CPackSourceConfig.cmake`) holds what
# the repository holds: no build folders, fuzzing logs or crash files.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "slova-${PROJECT_VERSION}")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" _src "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${_src}/(\\.git|build|obj-[^/]*)(/|$)"
  "^${_src}/debian/(\\.debhelper|slova|tmp|files|debhelper-build-stamp|.*\\.substvars)(/|$)"
  "^${_src}/(.*/)?[^/]*\\.log$" "^${_src}/(.*/)?(crash|leak|timeout|oom|slow-unit)-[^/]*$"
  "^${_src}/examples/text\\.out$")
include(CPack)
