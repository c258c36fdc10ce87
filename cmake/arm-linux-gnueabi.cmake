# arm-linux-gnueabi.cmake -- toolchain for 32-bit ARM Linux: Debian's armel cross compiler by default, or a
# console SDK's compiler and libraries through TILERUN_ARM_PREFIX and TILERUN_ARM_SYSROOT
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TILERUN_ARM_PREFIX "arm-linux-gnueabi-" CACHE STRING
  "prefix of the cross tools: PREFIXg++, PREFIXgcc (a bare name is looked up on PATH, or give a full path)")
set(TILERUN_ARM_SYSROOT "" CACHE PATH "root of the target's headers and libraries")
# Debian's armel libraries are built for ARMv5TE, the oldest architecture they run on.
set(TILERUN_ARM_ARCH "armv5te" CACHE STRING "-march for the game's own code")
# The emulator's CPU for running ARM programs on the build machine; an ARMv5 core like the libraries'.
set(TILERUN_ARM_CPU "arm926" CACHE STRING "qemu-arm -cpu for tests run on the build machine")
# try_compile projects read this file again and need the same values.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TILERUN_ARM_PREFIX TILERUN_ARM_SYSROOT TILERUN_ARM_ARCH
  TILERUN_ARM_CPU)

if(NOT TILERUN_ARM_SYSROOT)
  message(FATAL_ERROR "set TILERUN_ARM_SYSROOT to the target's root (./console.sh makes one from Debian's armel packages)")
endif()

set(CMAKE_C_COMPILER ${TILERUN_ARM_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${TILERUN_ARM_PREFIX}g++)
set(CMAKE_SYSROOT ${TILERUN_ARM_SYSROOT})
set(CMAKE_C_FLAGS_INIT "-march=${TILERUN_ARM_ARCH} -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=${TILERUN_ARM_ARCH} -marm")

# Headers, libraries and packages from the sysroot only; programs (pkg-config, the emulator) from the host.
set(CMAKE_FIND_ROOT_PATH ${TILERUN_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TILERUN_ARM_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
  "${TILERUN_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${TILERUN_ARM_SYSROOT}/usr/lib/pkgconfig:${TILERUN_ARM_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The sysroot has no libarchive: the console build plays packs copied as folders, without pack files.
set(TILERUN_PACK_FILES OFF CACHE BOOL "--export-pack and --add-pack (needs libarchive)")

# Programs built here run on the build machine under user-mode emulation with the sysroot's libraries:
# tests, and the tools the build itself runs. Without qemu-arm they are only built.
find_program(TILERUN_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(TILERUN_QEMU_ARM AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TILERUN_QEMU_ARM} -L ${TILERUN_ARM_SYSROOT} -cpu ${TILERUN_ARM_CPU})
endif()

# The console has no network or database libraries: the records board and the game's client of it stay out.
set(TILERUN_BOARD OFF CACHE BOOL "build the records board server and the game's --board client")
