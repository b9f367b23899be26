# Makes one manual page into HTML with mandoc, for the Windows .zip.
# Usage: cmake -DMANDOC=mandoc -DSOURCE=page.1 -DOUTPUT=page.html -P mandoc-html.cmake
#
# mandoc writes the page to standard output; a failed run leaves no file
# behind, so the next build tries again.
execute_process(
  COMMAND "${MANDOC}" -T html "${SOURCE}"
  OUTPUT_FILE "${OUTPUT}"
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "mandoc -T html ${SOURCE} failed (${status}): ${errors}")
endif()
