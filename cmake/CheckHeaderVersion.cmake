# Stops with an error when the version macros of QUORVANE_CHECK_HEADER
# (QUORVANE_VERSION_MAJOR, _MINOR, _PATCH) are not QUORVANE_CHECK_VERSION
# (major.minor.patch).
# The header is checked in, and hosts read its macros without the build; the
# project's version in CMakeLists.txt stays the one place the version is
# stated. CMakeLists.txt runs this at configure time; by hand:
#   cmake -DQUORVANE_CHECK_HEADER=include/quorvane.h -DQUORVANE_CHECK_VERSION=1.1.0 \
#   -P cmake/CheckHeaderVersion.cmake
string(REPLACE "." ";" version_parts "${QUORVANE_CHECK_VERSION}")
file(STRINGS "${QUORVANE_CHECK_HEADER}" header_lines REGEX "^#define QUORVANE_VERSION_[A-Z]+ ")
set(index 0)
foreach(part MAJOR MINOR PATCH)
  list(GET version_parts ${index} expected)
  math(EXPR index "${index} + 1")
  set(found "")
  foreach(line IN LISTS header_lines)
    if(line MATCHES "^#define QUORVANE_VERSION_${part} +([0-9]+)$")
      set(found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${QUORVANE_CHECK_HEADER}: QUORVANE_VERSION_${part} is '${found}', "
                        "not ${expected} of the project's version ${QUORVANE_CHECK_VERSION}")
  endif()
endforeach()
