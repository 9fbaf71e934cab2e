# cmake -DBUILD=dir -DPREFIX=dir -DWANT=file,file,... -P installed_files.cmake:
# the build installed into an empty prefix holds exactly the files in WANT
# (the program, its manual page and the licence): nothing that only the Debian
# package has, nothing from the build folder.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed")
endif()
file(GLOB_RECURSE got LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT got)
string(REPLACE "," ";" want "${WANT}")
list(SORT want)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed: ${got}\nwanted: ${want}")
endif()
