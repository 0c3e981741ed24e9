# One static library per layer, linking the layers it may use (FERRY_LAYER_USES_<layer>
# of cmake/layer_check.cmake) and nothing above.
#
# A static library links with undefined symbols, so each library also gets a link check:
# a program of its whole archive (every object, used or not) and of the libraries below
# it. A call into a layer above, or into one the table does not give it, stops the build
# there with the undefined symbol.

set(FERRY_LINK_CHECK_MAIN ${CMAKE_BINARY_DIR}/ferry_link_check_main.cpp)
file(CONFIGURE OUTPUT ${FERRY_LINK_CHECK_MAIN}
     CONTENT "// Generated: the empty program of the layers' link checks.\nint main() { return 0; }\n")

# The link check of `library`: its objects and its link dependencies only.
function(ferry_add_link_check library)
  add_executable(${library}_link_check ${FERRY_LINK_CHECK_MAIN})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()

# ferry_<layer> from the layer's folder, compiled with FERRY_LAYER_COMPILE_OPTIONS.
function(ferry_add_layer layer)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.cpp)
  add_library(ferry_${layer} STATIC ${sources})
  target_include_directories(ferry_${layer} PUBLIC ${PROJECT_SOURCE_DIR})
  # Options for the engine's own sources only (warnings, -Werror), not for the tests or
  # front ends that include its headers.
  target_compile_options(ferry_${layer} PRIVATE ${FERRY_LAYER_COMPILE_OPTIONS})
  foreach(used ${FERRY_LAYER_USES_${layer}})
    target_link_libraries(ferry_${layer} PUBLIC ferry_${used})
  endforeach()
  if(TARGET ferry_layer_check)
    add_dependencies(ferry_${layer} ferry_layer_check)
  endif()
  ferry_add_link_check(ferry_${layer})
endfunction()
