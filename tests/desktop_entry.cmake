# The desktop entry: valid by the desktop's own rules, named and described in both languages.
find_program(ZK73_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(ZK73_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
             COMMAND ${ZK73_DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/app/zk73tool.desktop)
    # desktop-file-validate prints its complaints; any output is a fault, hints included.
    set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION ".")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/desktop_entry_check.cmake @ONLY CONTENT [=[
cmake_minimum_required(VERSION 3.22)
file(READ "@CMAKE_SOURCE_DIR@/app/zk73tool.desktop" entry)
foreach(key "Name" "Name\\[zh_CN\\]" "Comment" "Comment\\[zh_CN\\]")
    if(NOT entry MATCHES "\n${key}=[^\n]+")
        message(FATAL_ERROR "desktop entry lacks ${key}")
    endif()
endforeach()
if(NOT entry MATCHES "\nKeywords=([^\n]*)")
    message(FATAL_ERROR "desktop entry lacks Keywords")
endif()
set(keywords "${CMAKE_MATCH_1}")
foreach(word Modbus RS-485 temperature)
    if(NOT word IN_LIST keywords)
        message(FATAL_ERROR "desktop entry lacks the keyword ${word}")
    endif()
endforeach()
]=])
add_test(NAME desktop_entry_languages
         COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/desktop_entry_check.cmake)
