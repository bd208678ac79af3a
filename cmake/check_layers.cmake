# Fails the build when a source file includes a header of a folder above it: the core must stay
# readable on its own, and the fast path must not learn the sweep's rules.
# Run with -DROOT=<source tree>.
cmake_minimum_required(VERSION 3.25)

# Each folder and the folders its files may include, besides itself.
set(layers
    "engine/core:"
    "engine/fast:engine/core"
    "engine/settings:engine/core"
    "engine/analysis:engine/core,engine/settings"
    "engine/sweep:engine/core,engine/fast,engine/settings"
    "engine:engine/core,engine/fast,engine/settings,engine/sweep,engine/analysis"
    "engine/map:engine,engine/core,engine/fast,engine/settings,engine/sweep,engine/analysis"
    "picture_api:"
    "ui:engine,engine/map,engine/core,engine/fast,engine/settings,engine/sweep,engine/analysis,picture_api"
    "cli:engine,engine/map,engine/core,engine/fast,engine/settings,engine/sweep,engine/analysis,picture_api")

set(faults "")
foreach(layer IN LISTS layers)
    string(REPLACE ":" ";" parts "${layer}")
    list(GET parts 0 folder)
    list(LENGTH parts count)
    set(allowed "${folder}")
    if(count GREATER 1)
        list(GET parts 1 below)
        string(REPLACE "," ";" below "${below}")
        list(APPEND allowed ${below})
    endif()
    file(GLOB sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+\"")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
            # A bare name is a header of the same folder.
            if(NOT header MATCHES "/")
                continue()
            endif()
            get_filename_component(header_folder "${header}" DIRECTORY)
            if(NOT header_folder IN_LIST allowed)
                file(RELATIVE_PATH shown "${ROOT}" "${source}")
                string(APPEND faults "  ${shown} includes ${header}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes that point upward or sideways:\n${faults}")
endif()
