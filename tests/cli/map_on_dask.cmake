# The Dask example against the program: the same map, run row by row on a LocalCluster of two
# workers, must come out as the program's own `map --json`, byte for byte. In the first map the
# second row faults, so a row's failure crosses over too; the second map starts at a decimal so
# close to the middle of two doubles that reading it in extended precision first, as the program
# does, gives another double than Python's float() would.
# Run with -DPYTHON=... -DEXAMPLE=... -DCLI=... -DSETTINGS=... -DWORK=<an empty folder>.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs both over `over` with the further arguments given and compares what they write; leaves the
# program's map in ${name}.json.
function(compare_maps name over)
    execute_process(
        COMMAND "${CLI}" map --settings "${SETTINGS}" --over ${over} ${ARGN}
            --json "${WORK}/${name}.json"
        OUTPUT_QUIET RESULT_VARIABLE map_status)
    execute_process(
        COMMAND "${PYTHON}" "${EXAMPLE}" --cli "${CLI}" --settings "${SETTINGS}" --over ${over}
            ${ARGN} --workers 2 --json "${WORK}/${name}-dask.json"
        RESULT_VARIABLE dask_status ERROR_VARIABLE dask_errors)
    if(NOT map_status EQUAL 0 OR NOT dask_status EQUAL 0)
        message(FATAL_ERROR
            "${over}: map exited ${map_status}, the Dask example ${dask_status}: ${dask_errors}")
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/${name}.json" "${WORK}/${name}-dask.json"
        RESULT_VARIABLE differ)
    if(differ)
        file(READ "${WORK}/${name}.json" map)
        file(READ "${WORK}/${name}-dask.json" dask)
        message(FATAL_ERROR "The Dask example's map over ${over} differs from the program's:\n"
            "${map}\n${dask}")
    endif()
endfunction()

compare_maps(faulting "factor=5:-5:-5" --set tfinite=3 --set alfa2=4 --margins)

compare_maps(midpoint "part=0.049999999999998785:0.06:0.01" --set tfinite=3 --set alfa2=1.5)
# Python's float() reads that FROM as 0.04999999999999879: the map is the one that tells them
# apart.
file(READ "${WORK}/midpoint.json" map)
string(FIND "${map}" "\"from\":0.04999999999999878," at)
if(at EQUAL -1)
    message(FATAL_ERROR "The program read FROM as another double than the test expects:\n${map}")
endif()
file(REMOVE_RECURSE "${WORK}")
