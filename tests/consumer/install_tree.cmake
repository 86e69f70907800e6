# cmake -DTREE=<dir> -DBUILD=<build dir> -P install_tree.cmake: installs the
# build into a fresh TREE with `cmake --install --prefix`, as a user
# installs it into a directory of their own.
file(REMOVE_RECURSE ${TREE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${TREE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${TREE} failed")
endif()
