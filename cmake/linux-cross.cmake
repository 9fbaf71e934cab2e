# Shared by the cross toolchains for other Linux architectures: Debian's
# cross compiler for SLOVA_TRIPLET, everything linked statically so that
# qemu user mode runs the programs without a sysroot, and CTest starting each
# test program through that emulator. (There is no binfmt_misc to do it.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SLOVA_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SLOVA_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${SLOVA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(SLOVA_QEMU qemu-${SLOVA_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SLOVA_QEMU})
