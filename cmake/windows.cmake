# The Windows program: its version record and manifest, both from the
# project's version, and a C and C++ runtime linked in, so that the exe needs
# no DLL beyond the system's own.
enable_language(RC)

set(ACLGRAFT_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")
set(ACLGRAFT_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, ${PROJECT_VERSION_TWEAK}")
configure_file(${PROJECT_SOURCE_DIR}/driver/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/driver/app.manifest.in ${CMAKE_BINARY_DIR}/app.manifest @ONLY)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/manifest.rc CONTENT
     "#include <winuser.h>\nCREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${CMAKE_BINARY_DIR}/app.manifest\"\n")

function(aclgraft_windows_program target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/version.rc)
  aclgraft_utf8_program(${target})
  aclgraft_static_runtime(${target})
  if(MINGW)
    # Windows Vista (6.0) is the oldest system that has every call it
    # imports (GetTickCount64 among them); a release carries no debug sections.
    target_link_options(${target} PRIVATE
        -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
        -Wl,--major-os-version,6,--minor-os-version,0 $<$<CONFIG:Release>:-s>)
  endif()
endfunction()

# A program whose "A" calls take and give UTF-8 (the manifest).
function(aclgraft_utf8_program target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/manifest.rc)
endfunction()

function(aclgraft_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
endfunction()
