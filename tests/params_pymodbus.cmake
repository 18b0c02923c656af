# The window's parameter requests against pymodbus's RTU server on a socat pty pair: the requests
# are plain Modbus that an independent slave understands.
if(TARGET zk73ui)
    add_executable(params_pymodbus_driver ${CMAKE_CURRENT_SOURCE_DIR}/interop/params_pymodbus_driver.cpp)
    target_link_libraries(params_pymodbus_driver PRIVATE zk73ui zk73testsupport Qt6::Widgets Qt6::Test)
    # Debian's interpreter, where python3-pymodbus lives.
    add_test(NAME params_pymodbus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/params_pymodbus_server.py
                     $<TARGET_FILE:params_pymodbus_driver>)
    set_tests_properties(params_pymodbus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 180)
endif()
