# Unit tests over the scripted platform, and tests of the real platform.
# GoogleTest as an installed package (Debian's libgtest-dev natively); a
# cross build, for which no such package is installed, compiles GoogleTest's
# sources itself (Debian's googletest package puts them in /usr/src/googletest).
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(NOT CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR
      "GoogleTest not found: install libgtest-dev (scripts/install-deps.sh build), "
      "or name its package's folder with -DGTest_DIR=..., or configure with -DACLGRAFT_TESTS=OFF")
  endif()
  find_path(ACLGRAFT_GOOGLETEST_SOURCE_DIR
            NAMES googletest/include/gtest/gtest.h
            PATHS /usr/src/googletest
            DOC "GoogleTest's source tree (the folder holding googletest/), built by a cross build"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT EXISTS ${ACLGRAFT_GOOGLETEST_SOURCE_DIR}/googletest/include/gtest/gtest.h
     OR NOT EXISTS ${ACLGRAFT_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR
      "GoogleTest's sources not found for the cross build "
      "(ACLGRAFT_GOOGLETEST_SOURCE_DIR is '${ACLGRAFT_GOOGLETEST_SOURCE_DIR}'): "
      "install Debian's googletest (scripts/install-deps.sh windows), or name the folder "
      "that holds googletest/ and CMakeLists.txt with -DACLGRAFT_GOOGLETEST_SOURCE_DIR=..., "
      "or configure with -DACLGRAFT_TESTS=OFF")
  endif()
  message(STATUS "GoogleTest built from ${ACLGRAFT_GOOGLETEST_SOURCE_DIR}")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ACLGRAFT_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
include(GoogleTest)
add_subdirectory(${PROJECT_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/tests)
