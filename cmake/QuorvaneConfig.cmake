# find_package(Quorvane): the imported target Quorvane::Quorvane, the shared
# library with include/quorvane.h on its include path.
include("${CMAKE_CURRENT_LIST_DIR}/QuorvaneTargets.cmake")
