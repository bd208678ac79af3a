# The heavy third-party headers (Qt's widgets and charts, QtTest, GoogleTest, nlohmann-json) are
# compiled once per target rather than once per file: most of the window's files spend more time
# in Qt's headers than in their own code. Only headers from outside the project go in, so a file
# that leaves out a project header it needs still fails to build. clang-tidy parses every product
# file without them (scripts/tidy), so a product file that leaves out one of these fails there; a
# test that does goes unnoticed.
#
# In a precompiled header g++ 12 loses the "#pragma GCC diagnostic" with which libstdc++ turns off
# -Warray-bounds, -Wstringop-overflow and -Wstringop-overread around std::char_traits (false
# alarms over std::string's sums), so files that take it precompiled may raise them. A warning
# that points into char_traits.h and goes away with -DMODAL_PRECOMPILE_HEADERS=OFF is one of
# those. The thread sanitizer's build, where a few files raise them, goes without (its preset).
option(MODAL_PRECOMPILE_HEADERS "Precompile the heavy third-party headers of each target" ON)

# What the window's code includes most.
set(modal_qt_headers
    <QApplication> <QPainter> <QWidget> <QImage> <QString> <QChart> <QChartView> <QLineSeries>
    <QCategoryAxis> <QGraphicsItem> <QMenu> <QAction> <QTimer>)

# Precompiles the headers given after the target for that target's files.
function(modal_precompile_headers target)
    if(MODAL_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# Many programs of one file each, say the window's tests, share one set of precompiled headers:
# an object library of no code of its own holds them, with the programs' libraries, so that it is
# compiled with their options. Each program then takes them with modal_share_headers.
function(modal_shared_headers holder)
    cmake_parse_arguments(PARSE_ARGV 1 shared "" "" "LIBRARIES;HEADERS")
    if(NOT MODAL_PRECOMPILE_HEADERS)
        return()
    endif()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${holder}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' holder: no code.\n")
    add_library(${holder} OBJECT ${source})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${holder} PRIVATE ${shared_LIBRARIES})
    target_precompile_headers(${holder} PRIVATE ${shared_HEADERS})
endfunction()

# Gives the target the precompiled headers of the holder, or of a target of the same options.
function(modal_share_headers target holder)
    if(MODAL_PRECOMPILE_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${holder})
    endif()
endfunction()
