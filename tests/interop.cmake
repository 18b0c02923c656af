# zk73sim against masters that share no code with the tool: mbpoll and the pymodbus serial
# client; and zk73sim's own command line.
if(TARGET zk73sim)
    add_test(NAME interop_mbpoll
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/interop/mbpoll.sh $<TARGET_FILE:zk73sim>)
    # Debian's interpreter, where python3-pymodbus lives.
    add_test(NAME interop_pymodbus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/pymodbus_client.py
                     $<TARGET_FILE:zk73sim>)
    add_test(NAME zk73sim_cli
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/interop/zk73sim_cli.sh $<TARGET_FILE:zk73sim>)
    set_tests_properties(interop_mbpoll interop_pymodbus zk73sim_cli
                         PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()

# zk73ctl listen on a zk73sim bus's tap while pymodbus, an independent master, polls the bus.
if(TARGET zk73sim AND TARGET zk73ctl)
    add_test(NAME listen_pymodbus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/listen_pymodbus.py
                     $<TARGET_FILE:zk73sim> $<TARGET_FILE:zk73ctl>)
    set_tests_properties(listen_pymodbus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()

# zk73ctl census on a zk73sim bus of five modules, two at one address.
if(TARGET zk73sim AND TARGET zk73ctl)
    add_test(NAME census_bus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/census_bus.py
                     $<TARGET_FILE:zk73sim> $<TARGET_FILE:zk73ctl>)
    set_tests_properties(census_bus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 180)
endif()

# zk73ctl watch --stats against zk73sim with faults.
if(TARGET zk73sim AND TARGET zk73ctl)
    add_test(NAME watch_stats
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/watch_stats.py
                     $<TARGET_FILE:zk73sim> $<TARGET_FILE:zk73ctl>)
    set_tests_properties(watch_stats PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()

# zk73ctl readdress where two modules share an address.
if(TARGET zk73sim AND TARGET zk73ctl)
    add_test(NAME readdress_bus
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/readdress_bus.py
                     $<TARGET_FILE:zk73sim> $<TARGET_FILE:zk73ctl>)
    set_tests_properties(readdress_bus PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 180)
    add_test(NAME readdress_powerup
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/interop/readdress_powerup.py
                     $<TARGET_FILE:zk73sim> $<TARGET_FILE:zk73ctl>)
    set_tests_properties(readdress_powerup PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 240)
endif()
