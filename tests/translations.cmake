# Every Chinese text of the window has its translation in each .ts file: lupdate run over the
# sources into a copy of the file finds no text left untranslated and no translation in Chinese.
find_package(Qt6 REQUIRED COMPONENTS LinguistTools)
include(${CMAKE_SOURCE_DIR}/translations/translations.cmake)
string(REPLACE ";" "\n" ZK73_TRANSLATED_LIST "${ZK73_TRANSLATED_SOURCES}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/translated_sources.lst "${ZK73_TRANSLATED_LIST}\n")
add_test(NAME translations_complete
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/translations_check.py
                 $<TARGET_FILE:Qt6::lupdate> ${CMAKE_CURRENT_BINARY_DIR}/translated_sources.lst
                 ${ZK73_TS_FILES})
