# The Windows build's pictures: the splash and the icon sizes rendered to PNG on the host (the
# Windows Qt cannot read SVG), compiled in as the resources ":/zk73/splash.png" and
# ":/zk73/icons/<size>.png", plus the .ico the executable carries.
#   ZK73_HOST_SVGRENDER  a host build of resources/svgrender.cpp (scripts/build-windows makes one)
set(ZK73_HOST_SVGRENDER "" CACHE FILEPATH "The host's SVG-to-PNG renderer for the Windows pictures")
if(NOT EXISTS "${ZK73_HOST_SVGRENDER}")
    message(FATAL_ERROR "ZK73_HOST_SVGRENDER must name a host build of app/resources/svgrender.cpp")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(pictures ${CMAKE_CURRENT_BINARY_DIR}/pictures)
set(resources)
set(qrc_files "")
function(zk73_render svg png width height)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${pictures}/icons
        COMMAND ${ZK73_HOST_SVGRENDER} ${svg} ${png} ${width} ${height}
        DEPENDS ${svg} ${ZK73_HOST_SVGRENDER}
        VERBATIM)
endfunction()

# Twice the splash window's 800 x 641, for high-DPI screens.
zk73_render(${CMAKE_CURRENT_SOURCE_DIR}/resources/splash.svg ${pictures}/splash.png 1600 1282)
string(APPEND qrc_files "        <file>splash.png</file>\n")
set(icon_pngs)
foreach(size 16 32 48 64 128 256)
    zk73_render(${CMAKE_CURRENT_SOURCE_DIR}/resources/zk73tool.svg ${pictures}/icons/${size}.png
                ${size} ${size})
    string(APPEND qrc_files "        <file>icons/${size}.png</file>\n")
    list(APPEND icon_pngs ${pictures}/icons/${size}.png)
endforeach()

file(CONFIGURE OUTPUT ${pictures}/zk73pictures.qrc CONTENT
"<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n    <qresource prefix=\"/zk73\">\n${qrc_files}    </qresource>\n</RCC>\n")
qt_add_resources(ZK73_PICTURES_QRC ${pictures}/zk73pictures.qrc)

add_custom_command(OUTPUT ${pictures}/zk73tool.ico
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/png2ico.py ${pictures}/zk73tool.ico
            ${icon_pngs}
    DEPENDS ${icon_pngs} ${CMAKE_SOURCE_DIR}/cmake/png2ico.py
    VERBATIM)
set(ZK73_ICO ${pictures}/zk73tool.ico)
