# The layers the build keeps. Each folder of the system is a static library
# kelp_<folder>; these functions give it its view of the headers and its link
# check.

# kelp_layer_view(LAYER BELOW...): a directory in the build tree holding a
# symbolic link to LAYER's folder and to each folder BELOW it, and nothing
# else. The library compiles against that directory, so an include of a
# folder above it is not found.
function(kelp_layer_view layer)
  set(view ${PROJECT_BINARY_DIR}/layer_view/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(dir ${layer} ${ARGN})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${dir} ${view}/${dir} SYMBOLIC)
  endforeach()
  target_include_directories(kelp_${layer} PUBLIC $<BUILD_INTERFACE:${view}>)
endfunction()

# kelp_layer_link_check(LIBRARY [EXCLUDE_FROM_ALL]): a program that links
# every object of LIBRARY against the libraries LIBRARY names and no other,
# so a call into a folder it does not link fails to link even when nothing
# in the programs happens to need the object that makes it.
function(kelp_layer_link_check library)
  add_executable(${library}_link_check ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/layer_link_check.cpp)
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# kelp_close_layers(LAYERS...): the views and link checks of the layers,
# given from the bottom up.
function(kelp_close_layers)
  set(below "")
  foreach(layer ${ARGN})
    kelp_layer_view(${layer} ${below})
    kelp_layer_link_check(kelp_${layer})
    list(APPEND below ${layer})
  endforeach()
endfunction()
