# The window's translations: one .ts file per language besides Chinese (the language the texts
# are written in), and the sources whose texts they translate. zk73ctl's cli/ speaks English and
# is not among them.
file(GLOB ZK73_TS_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/translations/zk73tool_*.ts)
set(ZK73_TRANSLATED_SOURCES)
foreach(dir app ui protocol serial detect device)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h
         ${CMAKE_SOURCE_DIR}/${dir}/*.ui)
    list(APPEND ZK73_TRANSLATED_SOURCES ${sources})
endforeach()
# The .ts files keep no line numbers, so that a change of the code alone does not change them.
set(ZK73_LUPDATE_OPTIONS -locations none -no-obsolete)
