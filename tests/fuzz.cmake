# libFuzzer targets: built only in the clang fuzzing build (-DZK73_FUZZ=ON); scripts/fuzz runs them.
set(ZK73_FUZZERS
    fuzz_ConfigJson fuzz_Endpoint fuzz_Explain fuzz_FrameText fuzz_NumberEntry fuzz_ReplyApply
    fuzz_Mbap fuzz_Recipe fuzz_RecordImport fuzz_Rfc2217 fuzz_RtuReply fuzz_SimRequest fuzz_Telnet)
set(ZK73_FUZZER_SOURCES)
foreach(name ${ZK73_FUZZERS})
    list(APPEND ZK73_FUZZER_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
endforeach()
if(ZK73_FUZZ)
    add_custom_target(fuzzers)
    foreach(name ${ZK73_FUZZERS})
        add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
        target_link_libraries(${name} PRIVATE zk73protocol zk73serial zk73device zk73simcore)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzzers ${name})
    endforeach()
    # The recipe and the records' plain data, without the station's runners and store.
    foreach(name fuzz_Recipe fuzz_RecordImport)
        target_sources(${name} PRIVATE
            ${CMAKE_SOURCE_DIR}/station/Message.cpp ${CMAKE_SOURCE_DIR}/station/Recipe.cpp
            ${CMAKE_SOURCE_DIR}/station/RecordExport.cpp ${CMAKE_SOURCE_DIR}/station/RunRecord.cpp)
        target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    endforeach()
endif()
