# Installs the built program into a fresh prefix and checks what it needs
# from its own folder: the installed program resolves (through the link that
# <prefix>/bin holds) to a folder with doc/calvora.qhc, doc/calvora.qch and
# calibration_chart.jpg, as the application context looks for them.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -P installed_layout.cmake

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE _rc OUTPUT_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${_rc}")
endif()

set(_program ${PREFIX}/bin/calvora)
if(NOT EXISTS ${_program})
  message(FATAL_ERROR "no program at ${_program}")
endif()
file(REAL_PATH ${_program} _real)
get_filename_component(_folder ${_real} DIRECTORY)
foreach(_file doc/calvora.qhc doc/calvora.qch calibration_chart.jpg)
  if(NOT EXISTS ${_folder}/${_file})
    message(FATAL_ERROR "the installed program's folder ${_folder} lacks ${_file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
