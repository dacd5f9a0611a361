# Common compile settings for every target of the project.
add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wpedantic)
if(QV_WERROR)
    target_compile_options(qv_options INTERFACE -Werror)
endif()
target_compile_definitions(qv_options INTERFACE
    QV_SUPPORT_EMAIL="${QV_SUPPORT_EMAIL}"
    QV_QT_TRANSLATIONS_DIR="/usr/share/qt6/translations")
if(QV_SANITIZE)
    target_compile_options(qv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize=vptr)
    target_link_options(qv_options INTERFACE -fsanitize=address,undefined)
endif()

# qv_add_library(name LINK ... [ROOT dir]): a static library of the folder's sources.
# Includes are written with their folder ("data/Dataset.h"). Each library gets an include root of
# its own in the build tree that holds only a link to its folder, so what a library may include is
# exactly its own headers and those of the libraries it links: an include against the layering
# fails to compile instead of merely failing to link. ROOT names the folder the include path starts
# from when it is not the parent (a nested folder: "exchange/core/Workbook.h"). A folder without sources yet is
# an interface library, so that what links it is already wired.
function(qv_add_library name)
    cmake_parse_arguments(A "" "ROOT" "LINK" ${ARGN})
    get_filename_component(base ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
    if(A_ROOT)
        set(base ${A_ROOT})
    endif()
    file(RELATIVE_PATH rel ${base} ${CMAKE_CURRENT_SOURCE_DIR})
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    get_filename_component(link_parent ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    if(NOT IS_SYMLINK ${root}/${rel})
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
        ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${root})
        target_link_libraries(${name} PUBLIC qv_options ${A_LINK})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${root})
        target_link_libraries(${name} INTERFACE qv_options ${A_LINK})
    endif()
endfunction()
