# Turns one ABC transcription into a Standard MIDI File: cmake -P with ABC2MIDI, INPUT and
# OUTPUT set. abc2midi exits with 0 even after errors in the source, so anything it
# reports (errors, and warnings such as a bar of the wrong length) fails the build too.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${ABC2MIDI} ${INPUT} -o ${OUTPUT} -silent
  RESULT_VARIABLE status OUTPUT_VARIABLE messages ERROR_VARIABLE messages)
string(STRIP "${messages}" messages)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "" OR NOT EXISTS ${OUTPUT})
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "abc2midi could not turn ${INPUT} into ${OUTPUT} (exit status ${status}):\n${messages}")
endif()
file(SIZE ${OUTPUT} size)
if(size EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "abc2midi wrote an empty ${OUTPUT} from ${INPUT}")
endif()
