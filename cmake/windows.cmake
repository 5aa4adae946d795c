# The Windows program: its version record, and a C and C++ runtime linked in,
# so that the exe needs no DLL beyond the system's own.
enable_language(RC)

function(aclgraft_windows_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/driver/version.rc)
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
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/driver/manifest.rc)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

function(aclgraft_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
endfunction()
