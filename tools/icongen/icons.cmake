# Draws the toolbar and button images at build time and embeds them in
# calvora_ui as :/icons/<name>, plus "edit_annotations" for help texts.
add_executable(calvora_icongen ${CMAKE_CURRENT_LIST_DIR}/icongen.cpp)
target_link_libraries(calvora_icongen PRIVATE Qt6::Gui)

set(_icon_list ${CMAKE_CURRENT_LIST_DIR}/names.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_icon_list})
file(STRINGS ${_icon_list} _icon_names)
set(_icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(_icon_files)
foreach(_name ${_icon_names})
  list(APPEND _icon_files ${_icon_dir}/${_name})
endforeach()
list(APPEND _icon_files ${_icon_dir}/edit_annotations.png)
add_custom_command(OUTPUT ${_icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_icon_dir}
  COMMAND calvora_icongen ${_icon_list} ${_icon_dir}
  DEPENDS calvora_icongen ${_icon_list}
  COMMENT "Drawing the toolbar images")
set_source_files_properties(${_icon_dir}/edit_annotations.png PROPERTIES QT_RESOURCE_ALIAS edit_annotations)
qt_add_resources(calvora_ui calvora_icons PREFIX /icons BASE ${_icon_dir} FILES ${_icon_files})
