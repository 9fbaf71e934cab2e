# cmake -DIN=file -DOUT=file.gz -P gzip.cmake: compressed as Debian wants its
# manual pages and changelogs: gzip -9n, no name or time stamp inside, so
# that the same input always gives the same bytes.
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${GZIP}" -9n -c "${IN}" OUTPUT_FILE "${OUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on ${IN}")
endif()
