# zk73sim behind the network, against a master that shares no code with the tool.
if(TARGET zk73sim)
    add_test(NAME interop_mbpoll_tcp
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/interop/mbpoll_tcp.sh $<TARGET_FILE:zk73sim>)
    set_tests_properties(interop_mbpoll_tcp PROPERTIES ENVIRONMENT "${ZK73_TEST_ENV}" TIMEOUT 120)
endif()
