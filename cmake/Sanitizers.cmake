# ASan + UBSan for the whole build; any undefined behaviour aborts the run so
# that a test cannot pass over it.
add_library(slova_sanitizers INTERFACE)
if(SLOVA_SANITIZE)
  set(_slova_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(slova_sanitizers INTERFACE ${_slova_san})
  target_link_options(slova_sanitizers INTERFACE ${_slova_san})
  target_compile_definitions(slova_sanitizers INTERFACE SLOVA_SANITIZED=1)
endif()
