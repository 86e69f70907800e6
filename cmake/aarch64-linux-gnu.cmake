# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (crossbuild-essential-arm64), against the arm64 -dev packages installed
# beside the amd64 ones (multiarch: headers in /usr/include, libraries in
# /usr/lib/aarch64-linux-gnu). The tests run under qemu's user mode.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES aarch64-linux-gnu-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES aarch64-linux-gnu-g++ REQUIRED)

# pkg-config reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The programs of the build and the tests, through qemu-aarch64. Its root
# (-L) is /, where multiarch puts the arm64 loader and libraries
# (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu): the cross
# compiler's own copy in /usr/aarch64-linux-gnu is a separate build of the
# C library, which the loader must not mix with the libc6:arm64 that the
# -dev packages' libraries were built against.
find_program(QUORVANE_QEMU_AARCH64 qemu-aarch64 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(QUORVANE_ARM64_ROOT / CACHE PATH "The arm64 root of qemu-aarch64's -L")
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVANE_QEMU_AARCH64} -L ${QUORVANE_ARM64_ROOT})
