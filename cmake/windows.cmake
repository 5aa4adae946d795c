# The Windows program: its version record, and a C and C++ runtime linked in,
# so that the exe needs no DLL beyond the system's own.
enable_language(RC)

function(aclgraft_windows_program target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/driver/version.rc)
  aclgraft_static_runtime(${target})
endfunction()

function(aclgraft_static_runtime target)
  if(MINGW)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  endif()
endfunction()
