# Checks contrib/tonalog.service with systemd's own verifier, the way it will
# be installed but with the program just built in place of the installed one,
# and with the drop-in DROP_IN (a file of contrib/) beside it where one is given.
# With EXPOSURE, `systemd-analyze security` must also rate the unit at most
# that exposure (in tenths: 6 is 0.6), so no hardening goes unnoticed.
# Skipped (the output says so) where the machine has no systemd-analyze.
#   cmake -DUNIT=... -DBINARY=... -DWORK_DIR=... [-DDROP_IN=...] [-DEXPOSURE=N] -P VerifyServiceUnit.cmake
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("systemd-analyze not found: skipped")
  return()
endif()
file(READ ${UNIT} unit)
string(REPLACE "/usr/bin/tonalog" "${BINARY}" unit "${unit}")
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/tonalog.service "${unit}")
file(REMOVE_RECURSE ${WORK_DIR}/tonalog.service.d)
if(DROP_IN)
  file(COPY ${DROP_IN} DESTINATION ${WORK_DIR}/tonalog.service.d)
endif()
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${WORK_DIR}/tonalog.service
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify found fault with the unit:\n${out}")
endif()
if(EXPOSURE)
  execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=true --threshold=${EXPOSURE}
                          ${WORK_DIR}/tonalog.service
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "systemd-analyze security rates the unit above ${EXPOSURE} tenths:\n${out}")
  endif()
endif()
