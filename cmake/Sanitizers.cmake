# ASan + UBSan for the whole build; any undefined behaviour aborts the run so
# that a test cannot pass over it.
add_library(slova_sanitizers INTERFACE)
if(SLOVA_SANITIZE)
  set(_slova_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(slova_sanitizers INTERFACE ${_slova_san})
  target_link_options(slova_sanitizers INTERFACE ${_slova_san})
  target_compile_definitions(slova_sanitizers INTERFACE SLOVA_SANITIZED=1)
endif()

# The fuzz build instruments every target for coverage as well.
if(SLOVA_FUZZ)
  set(_slova_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  target_compile_options(slova_sanitizers INTERFACE ${_slova_fuzz})
  target_link_options(slova_sanitizers INTERFACE -fsanitize=address,undefined)
  target_compile_definitions(slova_sanitizers INTERFACE SLOVA_SANITIZED=1)
endif()

# ThreadSanitizer for the threaded paths: the worker pool is built by hand on
# a mutex and a condition variable.
if(SLOVA_SANITIZE_THREAD)
  set(_slova_tsan -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(slova_sanitizers INTERFACE ${_slova_tsan})
  target_link_options(slova_sanitizers INTERFACE ${_slova_tsan})
  target_compile_definitions(slova_sanitizers INTERFACE SLOVA_SANITIZED=1 SLOVA_THREAD_SANITIZED=1)
endif()
