# Test helpers.
#
# pravello_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [QT_MAIN | QT_CORE_MAIN]
#                    [DISPLAY] [NO_TRAY] [DPI <n>] [FONT <files...>] [AGENT_SANDBOX] [TIMEOUT <s>]
#                    [PREFIX <text>] [FILTER <gtest filter>])
#
#   QT_MAIN        link the gtest main that creates a QApplication (needs DISPLAY)
#   QT_CORE_MAIN   link the gtest main that creates a QCoreApplication
#   DISPLAY        run every test case under its own Xvfb server with a tray owner
#   NO_TRAY        with DISPLAY: leave the system tray selection unowned
#   DPI            with DISPLAY: the Xvfb screen's DPI (default 96)
#   FONT           with DISPLAY: fonts the test sees besides the harness's own
#   AGENT_SANDBOX  run in a private mount namespace with a tmpfs over /opt/TesmoraAgent
#   PREFIX         put before every test name (tells apart one source built for several DPIs)
#   FILTER         register only the test cases that the filter selects
include(GoogleTest)

# Tests of clock-driven behaviour run their children under it.
find_program(PRAVELLO_FAKETIME_PROGRAM faketime REQUIRED)

set(PRAVELLO_HARNESS_DIR "${PROJECT_SOURCE_DIR}/tests/harness")

# The command prefix that puts a test under the harness.
function(pravello_test_launcher out_var)
    cmake_parse_arguments(ARG "DISPLAY;NO_TRAY;AGENT_SANDBOX" "DPI" "FONT" ${ARGN})
    set(launcher "${PRAVELLO_HARNESS_DIR}/run-test.sh")
    if(ARG_DISPLAY)
        list(APPEND launcher --display)
        if(ARG_NO_TRAY)
            list(APPEND launcher --no-tray)
        endif()
        if(ARG_DPI)
            list(APPEND launcher --dpi ${ARG_DPI})
        endif()
        foreach(font ${ARG_FONT})
            list(APPEND launcher --font ${font})
        endforeach()
    endif()
    if(ARG_AGENT_SANDBOX)
        list(APPEND launcher --agent-sandbox)
    endif()
    list(APPEND launcher --)
    set(${out_var} "${launcher}" PARENT_SCOPE)
endfunction()

function(pravello_add_gtest name)
    cmake_parse_arguments(ARG "QT_MAIN;QT_CORE_MAIN;DISPLAY;NO_TRAY;AGENT_SANDBOX" "DPI;TIMEOUT;PREFIX;FILTER"
                          "SOURCES;LIBS;FONT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_QT_MAIN)
        target_link_libraries(${name} PRIVATE pravello_qt_gtest_main)
    elseif(ARG_QT_CORE_MAIN)
        target_link_libraries(${name} PRIVATE pravello_qtcore_gtest_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    target_link_libraries(${name} PRIVATE GTest::gmock ${ARG_LIBS})

    set(launcher_args)
    foreach(flag DISPLAY NO_TRAY AGENT_SANDBOX)
        if(ARG_${flag})
            list(APPEND launcher_args ${flag})
        endif()
    endforeach()
    foreach(option DPI FONT)
        if(ARG_${option})
            list(APPEND launcher_args ${option} ${ARG_${option}})
        endif()
    endforeach()
    pravello_test_launcher(launcher ${launcher_args})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")

    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(filter)
    if(ARG_FILTER)
        set(filter TEST_FILTER "${ARG_FILTER}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${ARG_PREFIX}"
        ${filter}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
