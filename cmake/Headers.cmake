# Each library exposes only its own headers. vantrel_headers() gives a target
# an include folder of its own in the build tree, holding links to the named
# headers at their path below src/ ("platform/bridge/bridge.h"), so a file
# that includes the header of a library its target does not link fails to
# build instead of working by accident.
#
#   vantrel_headers(<target> [PUBLIC <header>...] [PRIVATE <header>...])
#
# PUBLIC headers reach the target and whatever links it; PRIVATE ones only the
# target's own sources. Paths are relative to the calling CMakeLists.txt.
function(vantrel_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC;PRIVATE" ${ARGN})
  get_target_property(type ${target} TYPE)
  foreach(scope PUBLIC PRIVATE)
    set(root ${PROJECT_BINARY_DIR}/include/${target}/${scope})
    file(REMOVE_RECURSE ${root})
    if(NOT H_${scope})
      continue()
    endif()
    foreach(header IN LISTS H_${scope})
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE source)
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/src OUTPUT_VARIABLE relative)
      cmake_path(GET relative PARENT_PATH folder)
      file(MAKE_DIRECTORY ${root}/${folder})
      file(CREATE_LINK ${source} ${root}/${relative} SYMBOLIC)
    endforeach()
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${root})
    else()
      target_include_directories(${target} ${scope} ${root})
    endif()
  endforeach()
endfunction()
