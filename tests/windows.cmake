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
function(zk73_wine_test name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_executable(${name} ${name}.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${ZK73_WINE_ENV}"
                         LABELS "wine;unit" TIMEOUT 600)
endfunction()

zk73_wine_test(tst_FrameCodec LIBS zk73protocol)
zk73_wine_test(tst_JsonKeys LIBS zk73protocol)
zk73_wine_test(tst_LineTiming LIBS zk73protocol)
zk73_wine_test(tst_NumberEntry LIBS zk73protocol)
zk73_wine_test(tst_ProgramSettings LIBS zk73serial)
