# tst_zk73ctl runs the zk73ctl executable: build it first.
if(TARGET tst_zk73ctl AND TARGET zk73ctl)
    add_dependencies(tst_zk73ctl zk73ctl)
endif()

# zk73ctl against pymodbus's RTU server on a socat pty pair (Debian's interpreter, where
# python3-pymodbus lives).
if(TARGET zk73ctl)
    add_test(NAME zk73ctl_pymodbus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/zk73ctl_pymodbus.py
                     $<TARGET_FILE:zk73ctl>)
    set_tests_properties(zk73ctl_pymodbus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()

# tst_ModuleConfig reads back what zk73ctl's dump writes.
if(TARGET tst_ModuleConfig AND TARGET zk73ctl)
    add_dependencies(tst_ModuleConfig zk73ctl)
endif()

# zk73ctl through modbus-tcp:// against pymodbus's TCP server as the gateway.
if(TARGET zk73ctl)
    add_test(NAME zk73ctl_pymodbus_tcp
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/zk73ctl_pymodbus_tcp.py
                     $<TARGET_FILE:zk73ctl>)
    set_tests_properties(zk73ctl_pymodbus_tcp PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()

if(TARGET tst_zk73ctlNetwork AND TARGET zk73ctl)
    add_dependencies(tst_zk73ctlNetwork zk73ctl)
endif()

# zk73ctl station against pymodbus's RTU server as the unit in the nest: another model, a failed
# check and its retest, a refused label, a shared identifier, each seen by the writes the unit took.
if(TARGET zk73ctl)
    add_test(NAME station_pymodbus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/station_pymodbus.py
                     $<TARGET_FILE:zk73ctl>)
    set_tests_properties(station_pymodbus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 300)
endif()
