# 64-bit ARM, run under qemu user mode.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SLOVA_TRIPLET aarch64-linux-gnu)
set(SLOVA_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
