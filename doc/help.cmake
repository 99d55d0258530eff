# The user guide. The pages of doc/, its style sheet and the program's own
# icons that the pages show are compiled by qhelpgenerator into a help
# collection, calvora.qhc with calvora.qch beside it, in the "doc" folder
# beside the program (<program folder>/doc), which is where the application
# context looks for it; the install rules copy that folder with the program.
#
# Included from the top-level CMakeLists.txt after tools/icongen/icons.cmake and
# after CALVORA_PROGRAM_DIR is set, in the same directory scope, so that the
# pages can depend on the drawn icons.

set(CALVORA_DOC_DIR ${CALVORA_PROGRAM_DIR}/doc)

find_package(Qt6 QUIET COMPONENTS ToolsTools)
if(TARGET Qt6::qhelpgenerator)
  set(_qhelpgenerator $<TARGET_FILE:Qt6::qhelpgenerator>)
else()
  find_program(CALVORA_QHELPGENERATOR NAMES qhelpgenerator qhelpgenerator-qt6
               HINTS /usr/lib/qt6/libexec /usr/lib/qt6/bin REQUIRED)
  set(_qhelpgenerator ${CALVORA_QHELPGENERATOR})
endif()

set(_doc_src ${CMAKE_CURRENT_LIST_DIR})
file(GLOB _doc_pages CONFIGURE_DEPENDS ${_doc_src}/*.htm)
set(_doc_sources ${_doc_pages} ${_doc_src}/calvora.css ${_doc_src}/calvora.qhp
                 ${_doc_src}/calvora.qhcp)
# The icons that the pages show, as the icon generator draws them.
set(_doc_icon_names
  edit_annotations.png help3.png whats_this_small.png
  profile.png magic-wand.png undo_brush.png gears_run.png
  information.png info_exif.png info_iptc.png
  folder.png folder_closed.png disk_blue.png save_as.png
  zoom_in.png zoom_out.png view.png window_view.png nav_left_blue.png
  bullet_square_rgb.png bullet_square_gray.png bullet_square_cr.png bullet_square_cb.png
  bullet_square_red.png bullet_square_green.png bullet_square_blue.png
  window.png window_split_hor.png window_split_ver.png window_split_4.png
  folder_wand.png save_to_profile.png selection2.png reset2.png eyedropper.png
  folder_profile.png preferences.png
  navigate_left2b.png navigate_leftb.png navigate_rightb.png navigate_right2b.png)
set(_doc_icons)
foreach(_name ${_doc_icon_names})
  list(APPEND _doc_icons ${_icon_dir}/${_name})
endforeach()

# The pages are compiled from a copy that holds nothing else, so that the
# project's wildcards take exactly these files. The pages first, with -c, which
# fails the build on a link to a file that is not among them; then the
# collection that registers them.
set(_doc_stage ${CMAKE_BINARY_DIR}/doc-stage)
add_custom_command(
  OUTPUT ${CALVORA_DOC_DIR}/calvora.qhc ${CALVORA_DOC_DIR}/calvora.qch
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_doc_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_doc_stage} ${CALVORA_DOC_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${_doc_sources} ${_doc_icons} ${_doc_stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_doc_stage} ${_qhelpgenerator}
          -s -c calvora.qhp -o calvora.qch
  COMMAND ${CMAKE_COMMAND} -E chdir ${_doc_stage} ${_qhelpgenerator}
          -s calvora.qhcp -o calvora.qhc
  COMMAND ${CMAKE_COMMAND} -E copy ${_doc_stage}/calvora.qhc ${_doc_stage}/calvora.qch
          ${CALVORA_DOC_DIR}
  DEPENDS ${_doc_sources} ${_doc_icons}
  COMMENT "Compiling the user guide")
add_custom_target(calvora_doc ALL DEPENDS ${CALVORA_DOC_DIR}/calvora.qhc)
