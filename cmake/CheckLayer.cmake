# Fails when a file of a module includes a header of the library that the
# module may not include: one of a module it does not use, which lies
# above it or beside it. Run by the build for each module of
# src/CMakeLists.txt:
#   cmake -DLIST=<build>/src/layers/<module>.cmake -P cmake/CheckLayer.cmake
# The list file sets MODULE, FILES (absolute paths) and VISIBLE (the
# headers it may include, as includes name them).
include(${LIST})
set(refused "")
foreach(file ${FILES})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    list(FIND VISIBLE "${header}" found)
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
