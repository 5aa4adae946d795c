# One target that carries the warnings every target of ours is built with;
# ACLGRAFT_WERROR (on in CI) makes them errors.
option(ACLGRAFT_WERROR "Treat warnings as errors" OFF)
add_library(aclgraft_warning_flags INTERFACE)
if(MSVC)
  target_compile_options(aclgraft_warning_flags INTERFACE /W4 $<$<BOOL:${ACLGRAFT_WERROR}>:/WX>)
else()
  # GCC and clang, mingw-w64's included.
  target_compile_options(aclgraft_warning_flags INTERFACE -Wall -Wextra -Wshadow -Wconversion
                         $<$<BOOL:${ACLGRAFT_WERROR}>:-Werror>)
endif()

function(aclgraft_warnings target)
  target_link_libraries(${target} PRIVATE aclgraft_warning_flags)
endfunction()
