# Compiler warnings for the project's own targets, set per target so that
# third-party code built beside them (GoogleTest for Windows) keeps its own.
#   quorvane_target_warnings(<target>...)
# GCC and Clang: -Wall -Wextra. MSVC: its default level. QUORVANE_WERROR
# turns them into errors; the test command builds with it on.
option(QUORVANE_WERROR "Treat compiler warnings in the project's own code as errors" OFF)

function(quorvane_target_warnings)
  foreach(target ${ARGN})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      target_compile_options(${target} PRIVATE -Wall -Wextra
                             $<$<BOOL:${QUORVANE_WERROR}>:-Werror>)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QUORVANE_SANITIZE)
        # GCC's flow analysis sees the sanitizers' checks and then reports
        # values "maybe uninitialized" in library code that is sound (as in
        # std::regex). The build without sanitizers keeps this warning.
        target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
      endif()
    elseif(MSVC)
      target_compile_options(${target} PRIVATE $<$<BOOL:${QUORVANE_WERROR}>:/WX>)
    endif()
  endforeach()
endfunction()
