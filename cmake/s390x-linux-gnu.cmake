# 64-bit IBM Z: the big-endian check, run under qemu user mode.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SLOVA_TRIPLET s390x-linux-gnu)
set(SLOVA_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
