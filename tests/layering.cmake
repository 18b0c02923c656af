# Each library folder includes only from itself and the folders beneath it, so the dependencies
# the libraries link stay the only ones the code uses.
add_test(NAME layering
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
# The check itself: words in a protocol source are named, a comment quoting them is not.
add_test(NAME layering_check_reports
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR}/data/layering
                 -P ${CMAKE_CURRENT_LIST_DIR}/layering_check.cmake)
set_tests_properties(layering_check_reports PROPERTIES
    PASS_REGULAR_EXPRESSION "protocol/Worded.cpp: \"℃\"\n *protocol/Worded.cpp: \"非法功能\"\n *protocol/Worded.cpp: translate\\(\n *protocol/Worded.cpp: QT_TRANSLATE_NOOP\\(\n"
    FAIL_REGULAR_EXPRESSION "未知异常|quoted|illegal function|retranslate|has no words")
