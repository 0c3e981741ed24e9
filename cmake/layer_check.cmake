# The layers of the engine and the direction of their includes.
#
# Bottom up: host/ and volume/ (side by side, neither uses the other), btree/, then
# files/ and format/ (side by side, both above the trees), engine/ (the command letters
# and the typed interface) on top; the front ends cli/, cli/mount/, ui/ and ui/panes/
# above the engine. FERRY_LAYER_USES_<layer> lists every layer a layer may use; the
# layer's library links exactly those (cmake/layers.cmake), and its sources may include
# only their headers and its own.
#
# Included from the top CMakeLists, this file defines the table and ferry_check_includes();
# run as a script (cmake -DFERRY_SOURCE_DIR=DIR -P layer_check.cmake) it checks the tree
# under DIR at once, so that the build checks again what the configure saw.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

set(FERRY_LAYERS host volume btree files format engine)
set(FERRY_LAYER_USES_host "")
set(FERRY_LAYER_USES_volume "")
set(FERRY_LAYER_USES_btree volume)
set(FERRY_LAYER_USES_files btree volume host)
set(FERRY_LAYER_USES_format btree volume host)
set(FERRY_LAYER_USES_engine files format btree volume host)

# The front ends and the include prefixes each may use besides its own: the engine's
# top and the host side. Their rule is checked for those named in `checked_front_ends`,
# or for every one when `all_front_ends` is true.
set(FERRY_FRONT_ENDS cli cli/mount ui ui/panes)
set(FERRY_FRONT_END_USES_cli cli/ engine/ host/)
set(FERRY_FRONT_END_USES_cli/mount cli/ engine/ host/)
set(FERRY_FRONT_END_USES_ui ui/ engine/ host/)
set(FERRY_FRONT_END_USES_ui/panes ui/panes/ engine/ host/)

# Appends to `out` one line per quoted include of a folder ("dir/name.h") in the files
# of `folder` (its own files only: not its sub-folders) whose path starts with none of
# `allowed` (prefixes such as "btree/").
function(ferry_includes_outside root folder allowed out)
  set(found "")
  file(GLOB sources ${root}/${folder}/*.h ${root}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    file(RELATIVE_PATH shown ${root} ${source})
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(path ${CMAKE_MATCH_1})
      # A path without a folder names a system or third-party header.
      if(NOT path MATCHES "/")
        continue()
      endif()
      set(ok FALSE)
      foreach(prefix ${allowed})
        string(FIND "${path}" "${prefix}" at)
        if(at EQUAL 0)
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        list(APPEND found "${shown} includes \"${path}\"")
      endif()
    endforeach()
  endforeach()
  set(${out} ${${out}} ${found} PARENT_SCOPE)
endfunction()

# Stops with a message naming every include that runs against the layers.
function(ferry_check_includes root all_front_ends checked_front_ends)
  set(problems "")
  foreach(layer ${FERRY_LAYERS})
    set(allowed ${layer}/)
    foreach(used ${FERRY_LAYER_USES_${layer}})
      list(APPEND allowed ${used}/)
    endforeach()
    set(layer_problems "")
    ferry_includes_outside(${root} ${layer} "${allowed}" layer_problems)
    list(JOIN allowed " " allowed_text)
    foreach(p ${layer_problems})
      list(APPEND problems "${p}: ${layer}/ may include only ${allowed_text}")
    endforeach()
  endforeach()
  foreach(front ${FERRY_FRONT_ENDS})
    if(all_front_ends OR front IN_LIST checked_front_ends)
      set(front_problems "")
      ferry_includes_outside(${root} ${front} "${FERRY_FRONT_END_USES_${front}}" front_problems)
      list(JOIN FERRY_FRONT_END_USES_${front} " " allowed_text)
      foreach(p ${front_problems})
        list(APPEND problems "${p}: the front end ${front}/ may include only ${allowed_text}")
      endforeach()
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes against the layers (host, volume < btree < files, format < engine "
                        "< front ends):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT FERRY_SOURCE_DIR)
    message(FATAL_ERROR "layer_check.cmake: give -DFERRY_SOURCE_DIR=<the tree to check>")
  endif()
  ferry_check_includes(${FERRY_SOURCE_DIR} "${FERRY_CHECK_FRONT_ENDS}" "${FERRY_FRONT_ENDS_CHECKED}")
endif()
