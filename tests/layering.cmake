# Each library folder includes only from itself and the folders beneath it, so the dependencies
# the libraries link stay the only ones the code uses.
add_test(NAME layering
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
