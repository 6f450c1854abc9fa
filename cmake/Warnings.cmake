# One interface target carries the warning set; every target of ours links it.
add_library(orv_warnings INTERFACE)
target_compile_options(orv_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Woverloaded-virtual)
if(ORV_WERROR)
    target_compile_options(orv_warnings INTERFACE -Werror)
endif()
