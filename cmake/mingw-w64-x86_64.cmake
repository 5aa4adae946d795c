# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ACLGRAFT_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex, which GCC 12's win32
# model lacks. Its thread library is linked in statically with the runtime.
set(CMAKE_C_COMPILER ${ACLGRAFT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ACLGRAFT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ACLGRAFT_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ACLGRAFT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
