# The profiling chart that File > Open profiling chart opens from beside the program.
add_executable(makechart ${CMAKE_CURRENT_LIST_DIR}/makechart.cpp)
target_link_libraries(makechart PRIVATE calvora_imageio calvora_noise)
add_custom_command(OUTPUT ${CALVORA_PROGRAM_DIR}/calibration_chart.jpg
                   COMMAND makechart ${CALVORA_PROGRAM_DIR}/calibration_chart.jpg
                   DEPENDS makechart VERBATIM)
add_custom_target(calibration_chart ALL DEPENDS ${CALVORA_PROGRAM_DIR}/calibration_chart.jpg)
