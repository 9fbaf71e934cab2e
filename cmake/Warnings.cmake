# Warning flags as an interface target, so every target of the project links
# the same set and nothing leaks to users of the library.
add_library(slova_warnings INTERFACE)
target_compile_options(slova_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion
  $<$<BOOL:${SLOVA_WERROR}>:-Werror>)

# GCC 12 warns falsely on `"literal" + std::string` at -O2 (its bug 105651,
# fixed in 13); the warning stays on for every other compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(slova_warnings INTERFACE -Wno-restrict)
endif()
