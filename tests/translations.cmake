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

# The check itself: a text in tr() without its translation and a Chinese literal outside tr() are
# both reported, and a translated text or a comment is not.
set(ZK73_UNTRANSLATED ${CMAKE_CURRENT_SOURCE_DIR}/data/untranslated)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/untranslated_sources.lst "${ZK73_UNTRANSLATED}/Shown.h\n")
add_test(NAME translations_check_reports
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/translations_check.py
                 $<TARGET_FILE:Qt6::lupdate> ${CMAKE_CURRENT_BINARY_DIR}/untranslated_sources.lst
                 ${ZK73_UNTRANSLATED}/fixture_en.ts)
set_tests_properties(translations_check_reports PROPERTIES
    PASS_REGULAR_EXPRESSION "fixture_en.ts: Shown: '未翻译' has no translation\nfixture_en.ts: Shown.h: '没有 tr' is shown without tr\\(\\)\nfixture_en.ts: run .*\n0 passed, 1 failed"
    FAIL_REGULAR_EXPRESSION "已翻译|注释|ascii")
