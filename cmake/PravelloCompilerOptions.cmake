# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)
if(PRAVELLO_WARNINGS_AS_ERRORS)
    add_compile_options(-Werror)
endif()

if(PRAVELLO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # GCC's flow analysis sees the sanitizers' checks as paths on which std::regex's states
    # are uninitialised; the unsanitized build keeps the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()
