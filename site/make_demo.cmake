# Assembles the demo installation: copies the text files byte for byte, writes
# the creation specifications from their descriptions in tools/ddf with
# rmutil spec, then makes the data files afresh from them and the generated
# unload files.
string(REPLACE "," ";" TEXTS "${TEXTS}")
file(REMOVE_RECURSE ${DEMO})
file(MAKE_DIRECTORY ${DEMO}/DADES ${DEMO}/TERM01)
foreach(f ${TEXTS})
  get_filename_component(dir ${f} DIRECTORY)
  file(MAKE_DIRECTORY ${DEMO}/${dir})
  file(COPY ${SOURCE}/${f} DESTINATION ${DEMO}/${dir})
endforeach()
set(work ${DEMO}/../site/data)
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${SAMPLE_DATA} ${work} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sample_data failed: ${rc}")
endif()
file(MAKE_DIRECTORY ${DEMO}/ddf)
foreach(name FinquesH PropietH CobramH)
  foreach(step "spec;${SOURCE}/tools/ddf/${name}.txt;${DEMO}/ddf/${name}.xdf"
               "create;${DEMO}/DADES/${name}.dat;${DEMO}/ddf/${name}.xdf"
               "load;${DEMO}/DADES/${name}.dat;${work}/${name}.unl")
    execute_process(COMMAND ${RMUTIL} ${step} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "rmutil ${step}: ${err}")
    endif()
  endforeach()
endforeach()
