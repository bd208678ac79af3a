# cmake -DFOLDER=sweep "-DALLOWED=sweep;core;fast;settings" "-DSOURCES=a.h;a.cpp" -P check_includes.cmake
# Fails when one of SOURCES, in engine/FOLDER, includes a header of the engine from a folder
# outside ALLOWED (the facade, engine/engine.h, counts as the folder "engine").
cmake_minimum_required(VERSION 3.25)

list(REMOVE_ITEM ALLOWED "")
list(JOIN ALLOWED ", " allowed_text)
foreach(source IN LISTS SOURCES)
    file(STRINGS "${source}" lines REGEX "^#[ \t]*include[ \t]+\"engine/")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "\"engine/([^\"]*)\"" quoted "${line}")
        set(header "${CMAKE_MATCH_1}")
        if(header MATCHES "^([^/]+)/")
            set(folder "${CMAKE_MATCH_1}")
        else()
            set(folder "engine")
        endif()
        if(NOT folder IN_LIST ALLOWED)
            message(FATAL_ERROR
                "${source}: engine/${FOLDER} may include only from ${allowed_text}, not engine/${header}")
        endif()
    endforeach()
endforeach()
