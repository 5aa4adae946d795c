# Running the cross-built Windows programs here: Wine, one quiet prefix in the
# build tree, and a wrapper that CTest uses as the cross-compiling emulator.
find_program(ACLGRAFT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ACLGRAFT_WINE64 NAMES wine64 wine)
find_program(ACLGRAFT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ACLGRAFT_WINESERVER NAMES wineserver64 wineserver)
if(NOT ACLGRAFT_WINE64 OR NOT ACLGRAFT_WINESERVER)
  message(STATUS "Wine not found: the Windows tests are not run")
  return()
endif()
set(ACLGRAFT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(ACLGRAFT_WINE_SCRIPT ${CMAKE_BINARY_DIR}/wine.sh)
configure_file(${PROJECT_SOURCE_DIR}/scripts/wine.sh.in ${ACLGRAFT_WINE_SCRIPT}
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ACLGRAFT_WINE_SCRIPT})
set(ACLGRAFT_WINE_FOUND ON)
