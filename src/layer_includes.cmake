# The include lines of one layer's folder against the layers it names: run
# with cmake -DPARAMS=<file> -DSTAMP=<file> -P layer_includes.cmake, where
# PARAMS sets LAYER (the layer, also its folder), FOLDER (its full path),
# ALLOWED (its own folder and those of the layers it names), FRAMEWORK (every
# folder under src/) and EXTERNAL (the include folders of what it names
# besides layers, such as the record manager's recmgr.h).
#
# A header that only declares or only holds constants links nothing, so the
# link check cannot see an include of it; this does. Every
#   #include "folder/file"  or  #include <folder/file>
# with a folder of the framework must name an allowed folder, and every
#   #include "file"
# must be a file of the layer's own folder or of an EXTERNAL folder. System
# headers (<vector>, <term.h>) are not the framework's and are let be.
cmake_minimum_required(VERSION 3.20)
include(${PARAMS})

file(GLOB files ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(faults "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(shown ${file} NAME)
  foreach(line ${lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quote ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(path MATCHES "^([^/]+)/")
      set(folder ${CMAKE_MATCH_1})
      if(quote STREQUAL "<" AND NOT folder IN_LIST FRAMEWORK)
        continue()  # a system header in a folder of its own (<sys/stat.h>)
      endif()
      if(NOT folder IN_LIST ALLOWED)
        string(APPEND faults "\n  ${LAYER}/${shown}: ${path} (${folder}/ is not a layer that ${LAYER} names)")
      endif()
    elseif(quote STREQUAL "\"")
      set(found FALSE)
      foreach(dir ${FOLDER} ${EXTERNAL})
        if(EXISTS ${dir}/${path})
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        string(APPEND faults "\n  ${LAYER}/${shown}: ${path} (not a file of ${LAYER}/ nor of what it names)")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Layer ${LAYER} includes headers of layers it does not name "
                      "(DEPENDS in src/CMakeLists.txt):${faults}")
endif()
file(TOUCH ${STAMP})
