# The core (driver, finder, security), the platform layer and the program.
set(ACLGRAFT_CORE_SOURCES
    ${PROJECT_SOURCE_DIR}/driver/command_line.cpp
    ${PROJECT_SOURCE_DIR}/driver/copy_one.cpp
    ${PROJECT_SOURCE_DIR}/driver/copy_tree.cpp
    ${PROJECT_SOURCE_DIR}/driver/long_run.cpp
    ${PROJECT_SOURCE_DIR}/driver/map_name.cpp
    ${PROJECT_SOURCE_DIR}/driver/output.cpp
    ${PROJECT_SOURCE_DIR}/driver/parallel_walk.cpp
    ${PROJECT_SOURCE_DIR}/driver/walk_order.cpp
    ${PROJECT_SOURCE_DIR}/driver/run_options.cpp
    ${PROJECT_SOURCE_DIR}/finder/file_finder.cpp
    ${PROJECT_SOURCE_DIR}/security/file_security.cpp)

# The platform's parts that are the same on every system; the scripted test
# platform builds them too.
set(ACLGRAFT_PLATFORM_SHARED_SOURCES
    ${PROJECT_SOURCE_DIR}/platform/link_policy.cpp
    ${PROJECT_SOURCE_DIR}/platform/name_match.cpp
    ${PROJECT_SOURCE_DIR}/platform/path_parts.cpp)

if(WIN32)
  add_library(aclgraft_platform STATIC ${ACLGRAFT_PLATFORM_SHARED_SOURCES}
              platform/win/win_entry.cpp platform/win/win_long_run.cpp platform/win/win_places.cpp
              platform/win/win_privileges.cpp platform/win/win_run.cpp
              platform/win/win_security.cpp)
  target_link_libraries(aclgraft_platform PUBLIC advapi32 kernel32 ntdll)
else()
  add_library(aclgraft_platform STATIC
      ${ACLGRAFT_PLATFORM_SHARED_SOURCES}
      platform/posix/posix_mode.cpp
      platform/posix/posix_error.cpp
      platform/posix/posix_find.cpp
      platform/posix/posix_run.cpp
      platform/posix/posix_lists.cpp
      platform/posix/posix_long_run.cpp
      platform/posix/posix_memory.cpp
      platform/posix/posix_security.cpp
      platform/posix/posix_tree.cpp
      platform/posix/posix_xattr.cpp)
endif()
target_include_directories(aclgraft_platform PUBLIC ${PROJECT_SOURCE_DIR})
aclgraft_warnings(aclgraft_platform)

find_package(Threads REQUIRED)
add_library(aclgraft_core STATIC ${ACLGRAFT_CORE_SOURCES})
target_link_libraries(aclgraft_core PUBLIC aclgraft_platform Threads::Threads)
aclgraft_warnings(aclgraft_core)

add_executable(aclgraft driver/main.cpp)
target_link_libraries(aclgraft PRIVATE aclgraft_core)
aclgraft_warnings(aclgraft)
if(WIN32)
  include(windows)
  aclgraft_windows_program(aclgraft)
endif()
