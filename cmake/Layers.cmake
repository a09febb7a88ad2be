# One library per source folder, each seeing only the headers of the folders
# it is allowed to use, so that an include of a higher layer fails to build.
#
# Headers are never found through src/ itself: each folder gets an include
# root under the build folder holding links to its own headers only
# (<build>/layers/<folder>/<folder>/<header>.h). A library adds its own root and
# the roots of the libraries it links, so "menu/menu_bar.h" resolves in app/
# and fails in shell/. Subfolders that are libraries of their own (the
# backends under shell/) stay out of their parent's root.

# Makes `root` an include root of links to the headers of src/<source>/, each
# as <root>/<folder>/<header>.h, at configure time. A header added later
# joins on the next build, which re-runs configure.
function(tessaly_header_root source folder root)
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${source}/*.h")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  foreach(header IN LISTS headers)
    get_filename_component(header_name "${header}" NAME)
    file(CREATE_LINK "${header}" "${root}/${folder}/${header_name}" SYMBOLIC)
  endforeach()
endfunction()

# The include root of `folder` (relative to src/).
function(tessaly_layer_root folder out)
  string(REPLACE "/" "-" name "${folder}")
  set(root "${CMAKE_BINARY_DIR}/layers/${name}")
  tessaly_header_root("${folder}" "${folder}" "${root}")
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# The include root of the headers in `folder`/private/, which only the
# folder's own library (and the backends and tests that stand in for its
# platform) may see: linked as <root>/<folder>/<header>.h, so they are
# included by the same name as the folder's public headers.
function(tessaly_private_root folder out)
  string(REPLACE "/" "-" name "${folder}")
  set(root "${CMAKE_BINARY_DIR}/layers/${name}-private")
  tessaly_header_root("${folder}/private" "${folder}" "${root}")
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# tessaly_add_layer(<target> FOLDER <folder> [SOURCES ...] [USES <targets>...]
#                   [FLAGS <compile and link flags>...])
# A static library of the folder's sources (an interface library when it has
# only headers) that links USES publicly: what it uses, its users may use too.
function(tessaly_add_layer target)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;USES;FLAGS" ${ARGN})
  tessaly_layer_root(${ARG_FOLDER} root)
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC ${ARG_USES})
    tessaly_compile_options(${target})
    if(ARG_FLAGS)
      target_compile_options(${target} PUBLIC ${ARG_FLAGS})
      target_link_options(${target} PUBLIC ${ARG_FLAGS})
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE ${ARG_USES})
  endif()
endfunction()
