# 32-bit ARM Linux (armhf) with Debian's cross compiler. The armhf libraries
# come from multiarch packages installed beside the host's (libfoo-dev:armhf
# puts its files in /usr/lib/arm-linux-gnueabihf and /usr/include/arm-linux-gnueabihf),
# so the sysroot is the host's / narrowed to the armhf triplet. Test programs
# run under qemu-user.
#
#   cmake -S . -B build/armhf -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake -DQRX_WITH_JVM=OFF

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(QRX_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${QRX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QRX_CROSS_TRIPLET}-g++)

# Makes find_package/find_library look in lib/arm-linux-gnueabihf instead of
# the host's lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE ${QRX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${QRX_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs each test program through the emulator. "-L /" makes qemu take the
# dynamic loader and every library from the multiarch armhf packages (libc6:armhf
# comes with the -dev packages), whatever QEMU_LD_PREFIX says. Not
# /usr/arm-linux-gnueabihf: the cross toolchain's libc is a different build from
# libc6:armhf, and its loader with the multiarch libc.so.6 crashes.
find_program(QRX_QEMU_ARM qemu-arm-static)
if(NOT QRX_QEMU_ARM)
  find_program(QRX_QEMU_ARM qemu-arm)
endif()
if(QRX_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QRX_QEMU_ARM} -L /)
endif()

# GCC notes every std::vector iterator passed by value that its 7.1 release changed
# how such arguments are passed on ARM. Everything here is built by one newer
# compiler, so the notes say nothing and would bury the real warnings.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
