# The build facts compiled into the agent support library (agentlib/buildinfo.h).
#
# The version and build number are release settings. The revision facts default to
# those of the release build and are taken from git when the source tree is a git
# checkout with a release tag ("v*") in its history.
#
# BUILD_TIME is the UTC time at which the build writes buildinfo.cpp (a build step,
# cmake/PravelloWriteBuildInfo.cmake): the first build after each configure run, and
# any build that finds the file missing (a new or cleaned build tree). Other builds
# keep the file, so a rebuild of unchanged sources recompiles and relinks nothing.
# SOURCE_DATE_EPOCH, of the build or else of the configure run, gives the time instead.
set(PRAVELLO_BUILD_NUMBER "6844" CACHE STRING "Build number")
set(PRAVELLO_RELEASE_LINE "12.0" CACHE STRING "Major and minor version of the release line")
set(PRAVELLO_GIT_DESCRIBE "v12.0.30-4-gb00bd1e96" CACHE STRING "git describe text of the built revision")
set(PRAVELLO_GIT_COMMIT "b00bd1e96" CACHE STRING "Abbreviated commit id of the built revision")
set(PRAVELLO_GIT_BRANCH "release/12.0" CACHE STRING "Branch of the built revision")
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
        # Reconfigure when HEAD moves, so the facts follow the checkout.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/.git/HEAD")
    endif()
endif()

# The facts of this configure run, for the build step. The run's own time (which is
# SOURCE_DATE_EPOCH when that is set) makes every run without it change the file, so
# that the next build takes its time anew; the file is rewritten only when it changes.
set(_pravello_generated "${PROJECT_BINARY_DIR}/generated/agentlib")
set(CONFIGURE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
string(TIMESTAMP CONFIGURED_AT "%s" UTC)
file(CONFIGURE OUTPUT "${_pravello_generated}/buildinfo-facts.cmake" @ONLY CONTENT [===[
# Written at each configure run by cmake/PravelloBuildInfo.cmake.
set(BUILD_NUMBER [==[@BUILD_NUMBER@]==])
set(AGENT_VERSION_STRING [==[@AGENT_VERSION_STRING@]==])
set(GIT_DESCRIBE [==[@GIT_DESCRIBE@]==])
set(GIT_COMMIT [==[@GIT_COMMIT@]==])
set(GIT_BRANCH [==[@GIT_BRANCH@]==])
set(CONFIGURE_SOURCE_DATE_EPOCH [==[@CONFIGURE_SOURCE_DATE_EPOCH@]==])
set(CONFIGURED_AT [==[@CONFIGURED_AT@]==])
]===])

set(_pravello_build_info_template "${CMAKE_CURRENT_LIST_DIR}/../agentlib/buildinfo.cpp.in")
set(_pravello_build_info_writer "${CMAKE_CURRENT_LIST_DIR}/PravelloWriteBuildInfo.cmake")
add_custom_command(
    OUTPUT "${_pravello_generated}/buildinfo.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DFACTS=${_pravello_generated}/buildinfo-facts.cmake"
            "-DTEMPLATE=${_pravello_build_info_template}" "-DOUTPUT=${_pravello_generated}/buildinfo.cpp"
            -P "${_pravello_build_info_writer}"
    DEPENDS "${_pravello_generated}/buildinfo-facts.cmake" "${_pravello_build_info_template}"
            "${_pravello_build_info_writer}"
    COMMENT "Writing the build facts with the build time"
    VERBATIM)
