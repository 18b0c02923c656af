# The Windows build's tests: the units that need no pseudo-terminal, built as .exe and run under
# wine64 (tests/wine/run-exe is the emulator CTest puts before each command). One Wine prefix per
# test run, made by the first test; scripts/test gives each run a fresh one.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/wine/run-exe)
set(ZK73_WINE_ENV
    QT_QPA_PLATFORM=offscreen
    ZK73_WIN_PREFIX=${ZK73_WIN_PREFIX}
    ZK73_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    ZK73_BIN_DIR=${CMAKE_BINARY_DIR}/bin
    ZK73_SYSTEM_PORTS=0)

add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/run-exe --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${ZK73_WINE_ENV}"
                     LABELS wine TIMEOUT 300)

# zk73_wine_test(tst_<Unit> LIBS lib...): as zk73_test(), run under Wine.
set(ZK73_WINE_UNITS "" CACHE INTERNAL "")
function(zk73_wine_test name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${ZK73_WINE_ENV}"
                         LABELS "wine;unit" TIMEOUT 600)
    set(ZK73_WINE_UNITS ${ZK73_WINE_UNITS} ${name} CACHE INTERNAL "")
endfunction()

# protocol/
zk73_wine_test(tst_FrameCodec LIBS zk73protocol)
zk73_wine_test(tst_JsonKeys LIBS zk73protocol)
zk73_wine_test(tst_LineTiming LIBS zk73protocol)
zk73_wine_test(tst_NumberEntry LIBS zk73protocol)
# serial/: the endpoint texts, the network framings, where the settings live
zk73_wine_test(tst_Endpoint LIBS zk73serial)
zk73_wine_test(tst_MbapBridge LIBS zk73serial)
zk73_wine_test(tst_TelnetCodec LIBS zk73serial)
zk73_wine_test(tst_ProgramSettings LIBS zk73serial)
# device/
zk73_wine_test(tst_MbapFraming LIBS zk73device)
zk73_wine_test(tst_RtuLink LIBS zk73device)
# station/: recipes, the record export. The certificate's test reads the PDF back with Linux tools,
# which a program under Wine starts but cannot wait for; the Windows certificate is read back by
# the end-to-end run instead, on the Linux side once the run is over.
zk73_wine_test(tst_Recipe LIBS zk73station)
zk73_wine_test(tst_RecordExport LIBS zk73station)
# sim/
zk73_wine_test(tst_SimModule LIBS zk73simcore)

# The artefacts as a user meets them (made by scripts/build-windows after the build; skipped when
# they are not there). Alone, since it waits for every Wine process of the prefix to end.
set(ZK73_ARTEFACT ${CMAKE_BINARY_DIR}/zk73tool-${PROJECT_VERSION}-win64)
add_test(NAME wine_installer
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/installer.sh ${ZK73_ARTEFACT}-setup.exe
                 ${ZK73_ARTEFACT}.zip ${PROJECT_VERSION})
set_tests_properties(wine_installer PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${ZK73_WINE_ENV}"
                     LABELS "wine;installer" SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 600)

# End to end under Wine: the Windows programs against a Linux simulated module behind Wine's COM
# port mapping. Needs the Linux build's programs (ZK73_LINUX_BUILD, default build/). Alone and
# last: its window holds COM5, which the other tests' port listings would meet, and the Wine
# desktop it leaves behind on its ended X display holds up the programs started after it.
set(ZK73_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build the end-to-end tests use")
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/wine/e2e.sh)
    add_test(NAME wine_e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/e2e.sh)
    set_tests_properties(wine_e2e PROPERTIES FIXTURES_REQUIRED wine
                         ENVIRONMENT "${ZK73_WINE_ENV};ZK73_WIN_BUILD=${CMAKE_BINARY_DIR};ZK73_LINUX_BUILD=${ZK73_LINUX_BUILD}"
                         LABELS "wine;wine_e2e" SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
                         DEPENDS "${ZK73_WINE_UNITS};wine_installer" TIMEOUT 1200)
endif()
