# Every target links modal_warnings, so the whole tree is held to one set of warnings.
option(MODAL_WERROR "Treat warnings as errors" ON)

add_library(modal_warnings INTERFACE)
target_compile_options(modal_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wdouble-promotion -Wshadow -Wold-style-cast
    -Wformat=2 -Woverloaded-virtual -Wnon-virtual-dtor)
if(MODAL_WERROR)
    target_compile_options(modal_warnings INTERFACE -Werror)
endif()

# The engine relies on the floating-point status flags: the compiler must neither fuse, reorder
# nor fold operations that may raise them. clang folds away 0/0 and 1/0 without the strict model.
add_library(modal_strict_fp INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(modal_strict_fp INTERFACE -ffp-contract=off -frounding-math)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(modal_strict_fp INTERFACE -ffp-exception-behavior=strict -ffp-contract=off)
endif()

# Optimised and instrumented by a sanitizer, g++ takes variables deep inside the standard library
# (std::regex's std::function members) for "maybe used uninitialized": the instrumentation hides
# their initialisation from it. The release build keeps the warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    target_compile_options(modal_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
