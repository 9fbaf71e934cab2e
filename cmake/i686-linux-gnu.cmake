# 32-bit x86: 32-bit size_t and file offsets, run under qemu user mode.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SLOVA_TRIPLET i686-linux-gnu)
set(SLOVA_QEMU_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
