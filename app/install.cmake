# Installation into the standard places: the programs, the desktop entry and the icon theme.
#   cmake --install build --prefix ~/.local
include(GNUInstallDirs)

# The Windows build carries its pictures inside the programs (pictures-png.cmake) and is
# packaged by scripts/build-windows; what follows is the Linux desktop's.
if(NOT WIN32)
# The PNG icon sizes are drawn from the SVG at build time by a small tool of ours.
add_executable(zk73svgrender ${CMAKE_CURRENT_LIST_DIR}/resources/svgrender.cpp)
target_link_libraries(zk73svgrender PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(zk73svgrender PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(ZK73_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/resources/zk73tool.svg)
set(ZK73_ICON_PNGS)
foreach(size 16 32 48 64 128 256)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size})
    add_custom_command(OUTPUT ${dir}/zk73tool.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        # In a sanitized build the font library's caches are the suppressed leaks the tests know.
        COMMAND ${CMAKE_COMMAND} -E env
                LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0
                $<TARGET_FILE:zk73svgrender> ${ZK73_ICON_SVG} ${dir}/zk73tool.png ${size}
        DEPENDS zk73svgrender ${ZK73_ICON_SVG}
        COMMENT "Drawing the ${size}x${size} program icon"
        VERBATIM)
    list(APPEND ZK73_ICON_PNGS ${dir}/zk73tool.png)
    install(FILES ${dir}/zk73tool.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(zk73icons ALL DEPENDS ${ZK73_ICON_PNGS})

install(FILES ${ZK73_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zk73tool.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# The other programs may be defined after this directory; install whichever exist once all are in.
function(zk73_install_programs)
    foreach(program zk73tool zk73sim zk73ctl)
        if(TARGET ${program})
            install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zk73_install_programs)
