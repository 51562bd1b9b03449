# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread and std::mutex):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DRECINQRY_WIN_DEPS=build-win/win-deps
# RECINQRY_WIN_DEPS is the folder scripts/build-windows.sh fills with the
# Windows builds of SQLite, OpenSSL and libpq (include, lib, bin); programs
# built here run under Wine (CMAKE_CROSSCOMPILING_EMULATOR), and so do their
# tests (ctest --test-dir build-win).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(RECINQRY_WIN_DEPS "" CACHE PATH "include, lib and bin of the Windows builds of SQLite, OpenSSL and libpq")
if(RECINQRY_WIN_DEPS)
  get_filename_component(RECINQRY_WIN_DEPS "${RECINQRY_WIN_DEPS}" ABSOLUTE)
  # pkg-config finds those libraries' own .pc files, never the machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${RECINQRY_WIN_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Look for headers and libraries only in the MinGW sysroot and the Windows
# builds of the libraries, programs only on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET} ${RECINQRY_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Through scripts/wine-run.sh: a Wine prefix inside the build folder, quiet,
# with the libraries' DLLs on the program's path.
find_program(RECINQRY_WINE wine)
if(RECINQRY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}
                                    ${RECINQRY_WIN_DEPS}/bin)
endif()
