# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, so std::thread and
# std::mutex exist as Qt expects). Libraries and headers come only from the MinGW sysroot and the
# Windows Qt prefix given by CMAKE_PREFIX_PATH; programs (moc, rcc, lrelease) from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZK73_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZK73_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZK73_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZK73_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZK73_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZK73_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# ZK73_WIN_PREFIX: the folder holding the Windows Qt and libraries (cache variable or environment).
if(NOT ZK73_WIN_PREFIX AND DEFINED ENV{ZK73_WIN_PREFIX})
    set(ZK73_WIN_PREFIX "$ENV{ZK73_WIN_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZK73_WIN_PREFIX)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ZK73_MINGW_TRIPLET})
if(ZK73_WIN_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${ZK73_WIN_PREFIX}")
    list(APPEND CMAKE_PREFIX_PATH "${ZK73_WIN_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages: the Windows prefix's config files, and the host Qt's tool packages through QT_HOST_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
