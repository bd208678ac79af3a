# The command line's pictures drawn with the machine's own fonts (those of every package the
# machine has) must be the very pictures drawn with the tests' fonts alone: the charts name their
# font, and no other font the machine has takes its place.
#   cmake -DCLI=... -DSETTINGS=... -DFONTS=<fonts.conf> -DWORK=<folder> -P pictures_any_fonts.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(faults "")
foreach(command "sweep" "run;5")
    string(REPLACE ";" "_" name "${command}")
    foreach(fonts machine project)
        if(fonts STREQUAL "machine")
            set(environment --unset=FONTCONFIG_FILE)
        else()
            set(environment "FONTCONFIG_FILE=${FONTS}")
        endif()
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env ${environment} --unset=DISPLAY
                ${CLI} ${command} --settings ${SETTINGS} --png ${WORK}/${name}_${fonts}.png
            RESULT_VARIABLE status
            OUTPUT_QUIET)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${CLI} ${command} with the ${fonts}'s fonts failed: ${status}")
        endif()
    endforeach()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name}_machine.png ${WORK}/${name}_project.png
        RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        string(APPEND faults "  ${command}: ${WORK}/${name}_machine.png\n")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "Pictures that the machine's fonts changed:\n${faults}")
endif()
