# Fails when the program at PROGRAM holds a name that only test builds may
# hold: the environment switches of the tests, the dialog chooser that
# answers from a file, WebDriver automation. Its symbols and debug data
# count too, so code kept but never called is found as well.
if(NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "no program at ${PROGRAM}")
endif()
set(test_only "VANTREL_WEBVIEW_CONSOLE|VANTREL_TEST_[A-Z_]+|file_answered_chooser|set_automation_allowed")
file(STRINGS "${PROGRAM}" found REGEX "${test_only}")
if(found)
  set(names "")
  foreach(line IN LISTS found)
    string(REGEX MATCHALL "${test_only}" matched "${line}")
    list(APPEND names ${matched})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names ", " names)
  message(FATAL_ERROR "${PROGRAM} holds test-only code: ${names}")
endif()
message(STATUS "${PROGRAM}: no test-only code")
