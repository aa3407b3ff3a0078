# The build facts compiled into the agent support library (agentlib/buildinfo.h).
#
# The version and build number are release settings. The revision facts default to
# those of the release build and are taken from git when the source tree is a git
# checkout with a release tag ("v*") in its history; BUILD_TIME is then the commit
# time of the built revision, so that a rebuild of one revision gives the same text.
set(PRAVELLO_BUILD_NUMBER "6844" CACHE STRING "Build number")
set(PRAVELLO_RELEASE_LINE "12.0" CACHE STRING "Major and minor version of the release line")
set(PRAVELLO_GIT_DESCRIBE "v12.0.30-4-gb00bd1e96" CACHE STRING "git describe text of the built revision")
set(PRAVELLO_GIT_COMMIT "b00bd1e96" CACHE STRING "Abbreviated commit id of the built revision")
set(PRAVELLO_GIT_BRANCH "release/12.0" CACHE STRING "Branch of the built revision")
set(PRAVELLO_BUILD_TIME "2026-03-06T16:05:17Z" CACHE STRING "UTC build time, ISO 8601")
option(PRAVELLO_BUILD_INFO_FROM_GIT "Take the revision facts from git when a release tag is reachable" ON)

function(_pravello_git out_var)
    execute_process(COMMAND git ${ARGN}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0)
        set(${out_var} "${output}" PARENT_SCOPE)
    else()
        set(${out_var} "" PARENT_SCOPE)
    endif()
endfunction()

set(BUILD_NUMBER "${PRAVELLO_BUILD_NUMBER}")
set(AGENT_VERSION_STRING "${PRAVELLO_RELEASE_LINE}.${PRAVELLO_BUILD_NUMBER}")
set(GIT_DESCRIBE "${PRAVELLO_GIT_DESCRIBE}")
set(GIT_COMMIT "${PRAVELLO_GIT_COMMIT}")
set(GIT_BRANCH "${PRAVELLO_GIT_BRANCH}")
set(BUILD_TIME "${PRAVELLO_BUILD_TIME}")

find_package(Git QUIET)
if(PRAVELLO_BUILD_INFO_FROM_GIT AND GIT_FOUND)
    _pravello_git(describe describe --tags --long --abbrev=9 --match "v*")
    if(describe MATCHES "^(.+)-([0-9]+)-g([0-9a-f]+)$")
        set(GIT_DESCRIBE "${describe}")
        set(GIT_COMMIT "${CMAKE_MATCH_3}")
        _pravello_git(branch rev-parse --abbrev-ref HEAD)
        if(branch)
            set(GIT_BRANCH "${branch}")
        endif()
        set(ENV{TZ} "UTC")
        _pravello_git(time log -1 --format=%cd --date=format-local:%Y-%m-%dT%H:%M:%SZ)
        if(time)
            set(BUILD_TIME "${time}")
        endif()
        # Reconfigure when HEAD moves, so the facts follow the checkout.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/.git/HEAD")
    endif()
endif()

configure_file("${PROJECT_SOURCE_DIR}/agentlib/buildinfo.cpp.in"
               "${PROJECT_BINARY_DIR}/generated/agentlib/buildinfo.cpp" @ONLY)
