# Build step of cmake/PravelloBuildInfo.cmake: writes buildinfo.cpp from its template,
# with the facts of the configure run and the build time.
#   cmake -DFACTS=<facts file> -DTEMPLATE=<buildinfo.cpp.in> -DOUTPUT=<buildinfo.cpp> -P PravelloWriteBuildInfo.cmake
include("${FACTS}")

# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is set.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "" AND NOT CONFIGURE_SOURCE_DATE_EPOCH STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CONFIGURE_SOURCE_DATE_EPOCH}")
endif()
string(TIMESTAMP BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
# configure_file leaves an unchanged file as it is; the build must see it written.
file(TOUCH_NOCREATE "${OUTPUT}")
