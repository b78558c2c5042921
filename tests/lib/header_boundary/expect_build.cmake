# Builds one probe of the header boundary check and compares the outcome with
# EXPECT: "builds", or "unreachable" (the compiler finds no HEADER).
#   cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -DEXPECT=... -P expect_build.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "builds")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "an application file including ${HEADER} does not build:\n${output}")
  endif()
  message(STATUS "an application file may include ${HEADER}")
elseif(EXPECT STREQUAL "unreachable")
  if(status EQUAL 0)
    message(FATAL_ERROR "an application file can include ${HEADER}: it must stay private to the platform libraries")
  endif()
  # gcc and clang word a missing header differently; any other failure is the probe's own.
  string(FIND "${output}" "${HEADER}: No such file or directory" gcc_says)
  string(FIND "${output}" "'${HEADER}' file not found" clang_says)
  if(gcc_says EQUAL -1 AND clang_says EQUAL -1)
    message(FATAL_ERROR "the probe for ${HEADER} failed for another reason than a missing header:\n${output}")
  endif()
  message(STATUS "${HEADER} is out of an application file's reach")
else()
  message(FATAL_ERROR "EXPECT is \"builds\" or \"unreachable\", not \"${EXPECT}\"")
endif()
