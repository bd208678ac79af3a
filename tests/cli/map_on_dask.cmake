# The Dask example against the program: the same map, run row by row on a LocalCluster of two
# workers, must come out as the program's own `map --json`, byte for byte. Its second row faults,
# so a row's failure crosses over too.
# Run with -DPYTHON=... -DEXAMPLE=... -DCLI=... -DSETTINGS=... -DWORK=<an empty folder>.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(over "factor=5:-5:-5")
execute_process(
    COMMAND "${CLI}" map --settings "${SETTINGS}" --over ${over} --set tfinite=3 --set alfa2=4 --margins
        --json "${WORK}/map.json"
    OUTPUT_QUIET RESULT_VARIABLE map_status)
execute_process(
    COMMAND "${PYTHON}" "${EXAMPLE}" --cli "${CLI}" --settings "${SETTINGS}" --over ${over}
        --set tfinite=3 --set alfa2=4 --margins --workers 2 --json "${WORK}/dask.json"
    RESULT_VARIABLE dask_status ERROR_VARIABLE dask_errors)
if(NOT map_status EQUAL 0 OR NOT dask_status EQUAL 0)
    message(FATAL_ERROR "map exited ${map_status}, the Dask example ${dask_status}: ${dask_errors}")
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/map.json" "${WORK}/dask.json"
    RESULT_VARIABLE differ)
if(differ)
    file(READ "${WORK}/map.json" map)
    file(READ "${WORK}/dask.json" dask)
    message(FATAL_ERROR "The Dask example's map differs from the program's:\n${map}\n${dask}")
endif()
file(REMOVE_RECURSE "${WORK}")
