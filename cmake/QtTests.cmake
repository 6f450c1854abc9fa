# orv_add_qt_test(<target> SOURCES <file>... [LIBRARIES <lib>...] [BUILD_ONLY])
#
# Builds a Qt Test program the way the program itself is built: AUTOMOC, the Qt defines of
# orv_qt, the project's warnings, the source tree on the include path; it links the libraries
# named (the window libraries under test) and Qt Test. Unless BUILD_ONLY is given, it registers
# the program as the test <target>, run on the offscreen platform. BUILD_ONLY is for
# benchmarks and helper programs, and for tests registered another way (for instance by
# orv_add_session_bus_tests).
function(orv_add_qt_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "BUILD_ONLY" "" "SOURCES;LIBRARIES")
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "orv_add_qt_test(${target}): no SOURCES")
    endif()
    add_executable(${target} ${arg_SOURCES})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} orv_qt Qt6::Test orv_warnings)
    if(NOT arg_BUILD_ONLY)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
endfunction()
