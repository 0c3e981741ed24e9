# The include check of cmake/layer_check.cmake over small trees written here: it passes
# a tree whose includes run downward and stops, naming the file and the include, on one
# that runs upward or sideways, and on a front end's include of a lower layer once that
# front end is checked.
#
# cmake -DFERRY_ROOT=<source tree> -DWORK_DIR=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures 0)

# Writes `tree` (a list of "path=include" pairs, the include empty for none) under
# WORK_DIR/name and runs the check over it with `options`; the check must end with
# `want_failure` and, when failing, print `want_text`.
function(check_case name tree options want_failure want_text)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  foreach(entry ${tree})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 path)
    list(LENGTH parts n)
    set(text "// ${path}\n")
    if(n GREATER 1)
      list(GET parts 1 included)
      string(APPEND text "#include \"${included}\"\n")
    endif()
    file(WRITE ${dir}/${path} "${text}#include <vector>\n#include \"bytes.h\"\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DFERRY_SOURCE_DIR=${dir} ${options}
                          -P ${FERRY_ROOT}/cmake/layer_check.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(failed FALSE)
  if(NOT rc EQUAL 0)
    set(failed TRUE)
  endif()
  set(ok TRUE)
  if(NOT failed STREQUAL want_failure)
    set(ok FALSE)
  elseif(want_failure)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
    string(FIND "${flat}" "${want_text}" at)
    if(at LESS 0)
      set(ok FALSE)
    endif()
  endif()
  if(NOT ok)
    message(SEND_ERROR "case ${name}: expected failure ${want_failure} (\"${want_text}\"), got rc ${rc}:\n${err}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

# Every layer including its own headers and those of the layers below it.
set(downward
  "host/paths.h=host/fs.h" "host/fs.h"
  "volume/cache.cpp=volume/state.h" "volume/state.h"
  "btree/node.cpp=volume/state.h"
  "files/mount.cpp=btree/node.h" "files/copy.cpp=host/fs.h" "files/list.h=volume/state.h"
  "format/create.cpp=btree/node.h" "format/layout.h=volume/state.h"
  "engine/command.cpp=files/mount.h" "engine/format.cpp=format/create.h" "engine/volume.h=host/fs.h"
  "cli/main.cpp=engine/volume.h" "cli/mount/fuse.cpp=cli/context.h" "ui/window.cpp=ui/panes/panes.h"
  "ui/panes/panes.cpp=engine/command.h")

check_case(downward "${downward}" "" FALSE "")
check_case(volume_up "${downward};volume/flush.cpp=files/mount.h" "" TRUE
           "volume/flush.cpp includes \"files/mount.h\": volume/ may include only volume/")
check_case(volume_to_host "${downward};volume/image.cpp=host/fs.h" "" TRUE
           "volume/image.cpp includes \"host/fs.h\": volume/ may include only volume/")
check_case(btree_up "${downward};btree/check.cpp=engine/command.h" "" TRUE
           "btree/check.cpp includes \"engine/command.h\"")
check_case(files_to_format "${downward};files/copy_fit.cpp=format/layout.h" "" TRUE
           "files/copy_fit.cpp includes \"format/layout.h\": files/ may include only files/ btree/ volume/ host/")
check_case(format_to_files "${downward};format/desktop.cpp=files/list.h" "" TRUE
           "format/desktop.cpp includes \"files/list.h\"")
check_case(engine_to_front_end "${downward};engine/session.cpp=ui/panes/panes.h" "" TRUE
           "engine/session.cpp includes \"ui/panes/panes.h\"")

# A front end reaching below the engine: unchecked by default, stopped when checked.
set(front "${downward};cli/verb_ls.cpp=files/list.h")
check_case(front_unchecked "${front}" "" FALSE "")
check_case(front_all "${front}" "-DFERRY_CHECK_FRONT_ENDS=ON" TRUE
           "cli/verb_ls.cpp includes \"files/list.h\": the front end cli/ may include only cli/ engine/ host/")
check_case(front_named "${front}" "-DFERRY_FRONT_ENDS_CHECKED=cli" TRUE "cli/verb_ls.cpp includes \"files/list.h\"")
check_case(front_other_named "${front}" "-DFERRY_FRONT_ENDS_CHECKED=ui" FALSE "")
check_case(panes_to_window "${downward};ui/panes/dos_pane.cpp=ui/window.h" "-DFERRY_CHECK_FRONT_ENDS=ON" TRUE
           "ui/panes/dos_pane.cpp includes \"ui/window.h\": the front end ui/panes/ may include only ui/panes/ engine/ host/")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check case(s) failed")
endif()
