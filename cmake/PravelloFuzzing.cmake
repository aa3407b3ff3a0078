# libFuzzer targets (PRAVELLO_BUILD_FUZZERS, clang only), run by scripts/fuzz.sh.
#
# pravello_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>])
#
#   A libFuzzer executable under AddressSanitizer and UndefinedBehaviorSanitizer. CORPUS is
#   its committed seed folder (default: corpus/<name> beside the calling CMakeLists.txt).
#   Every fuzzer is listed in <build>/fuzzers/<name>.fuzzer (its executable and seed folder,
#   one per line) for scripts/fuzz.sh, and built by the target "fuzzers".
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PRAVELLO_BUILD_FUZZERS needs clang: configure a separate build directory "
                        "with CC=clang CXX=clang++")
endif()

# All code of the project gets libFuzzer's coverage instrumentation and the sanitizers.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

add_custom_target(fuzzers)

function(pravello_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS)
        set(ARG_CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name})
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzzers/${name}.fuzzer"
         CONTENT "$<TARGET_FILE:${name}>\n${ARG_CORPUS}\n")
endfunction()
