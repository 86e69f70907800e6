# Fails when a file of a module includes a header of the library that the
# module may not include: one in the folder of a module it does not use,
# which lies above it or beside it. Run by the build for each module of
# src/CMakeLists.txt:
#   cmake -DLIST=<build>/src/layers/<module>.cmake -P cmake/CheckLayer.cmake
# The list file sets MODULE, FILES (absolute paths), FOLDERS (the module's
# own folder and those of the modules it uses, directly or not) and PUBLIC
# (the headers of include/ it lists, such as quorvane.h).
include(${LIST})
set(refused "")
foreach(file ${FILES})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "^([^/]+)/")
      # "<folder>/<file>.h": a header of the module of that folder.
      list(FIND FOLDERS "${CMAKE_MATCH_1}" found)
    else()
      # A bare name: a public header the module lists, or nothing it may use.
      list(FIND PUBLIC "${header}" found)
    endif()
    if(found EQUAL -1)
      list(APPEND refused "${file}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()
if(refused)
  string(REPLACE ";" "\n  " refused "${refused}")
  message(FATAL_ERROR "Module ${MODULE} includes headers of modules it does not use "
                      "(src/CMakeLists.txt: a module uses only those below it):\n  ${refused}")
endif()
