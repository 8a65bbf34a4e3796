# The toolkit side: common services, theme, domain, the screens (src/ui) and
# the GUI program (src/app) with its runnable install in build/dist.
find_package(wxWidgets REQUIRED COMPONENTS core base adv xml net)
include(${wxWidgets_USE_FILE})
find_package(EXPAT REQUIRED)
# The update check speaks https through libcurl: Debian's wx 3.2 is built
# without wxWebRequest, and wxURL speaks plain http only.
find_package(CURL REQUIRED)

# Common services and the theme: files, folders, images, the product's
# settings and addresses, the language, the update check, the desktop opener
# and the face file.
add_library(revenna_common STATIC
  src/common/cache_folder.cpp
  src/common/desktop_opener.cpp
  src/common/file_util.cpp
  src/common/image_util.cpp
  src/common/language.cpp
  src/common/paths.cpp
  src/common/product.cpp
  src/common/product_settings.cpp
  src/common/texts.cpp
  src/common/update_check.cpp
  src/theme/face.cpp)
target_include_directories(revenna_common PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(revenna_common PUBLIC ${wxWidgets_LIBRARIES} PRIVATE EXPAT::EXPAT CURL::libcurl)
# Installed, the data folder lies below the prefix the program's bin is in.
target_compile_definitions(revenna_common PRIVATE
  REVENNA_DATA_SUBDIR="${CMAKE_INSTALL_DATADIR}/revenna")

# The domain: drives, scans, results and recoveries without a display. It
# reaches the engine and the platform only through the scan service.
add_library(revenna_domain STATIC
  src/domain/recovery_controller.cpp
  src/domain/drive_access.cpp
  src/domain/integrity_worker.cpp
  src/domain/recovery_report.cpp
  src/domain/result_model.cpp
  src/domain/results_view.cpp
  src/domain/scan_status.cpp
  src/domain/task_thread.cpp)
target_link_libraries(revenna_domain PUBLIC revenna_service revenna_common)

# The screens and their controls: they draw, lay out and call the domain.
add_library(revenna_ui STATIC
  src/ui/widgets/jt_background_erase.cpp
  src/ui/widgets/jt_bitmap_button.cpp
  src/ui/widgets/jt_bottom_word_button.cpp
  src/ui/widgets/jt_check_button.cpp
  src/ui/widgets/jt_disk_radio_button.cpp
  src/ui/widgets/jt_hyperlink_ctrl.cpp
  src/ui/widgets/jt_image_label.cpp
  src/ui/widgets/jt_message_dialog.cpp
  src/ui/widgets/jt_progress_bar.cpp
  src/ui/widgets/jt_question.cpp
  src/ui/widgets/jt_radio_button.cpp
  src/ui/widgets/jt_skin.cpp
  src/ui/widgets/jt_static_bitmap.cpp
  src/ui/widgets/jt_static_text.cpp
  src/ui/widgets/jt_text_wrap.cpp
  src/ui/widgets/jt_tree_ctrl.cpp
  src/ui/widgets/jt_word_button.cpp
  src/ui/about_dialog.cpp
  src/ui/jt_toolbar.cpp
  src/ui/main_window.cpp
  src/ui/title_window.cpp
  src/ui/preview_pane.cpp
  src/ui/recovery_dialog.cpp
  src/ui/results_screen.cpp
  src/ui/drive_screen.cpp
  src/ui/type_screen.cpp
  src/ui/results_browser.cpp)
target_link_libraries(revenna_ui PUBLIC revenna_domain revenna_common)

add_executable(revenna src/app/main_app.cpp)
target_link_libraries(revenna PRIVATE revenna_ui)
# The runnable install: the program in dist/bin, beside the data folders
# (it finds them through its own folder's parent).
add_custom_command(TARGET revenna POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${REVENNA_DIST_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:revenna> ${REVENNA_DIST_DIR}/bin/revenna
  VERBATIM)

# Installation data (theme archive, face file, catalogs, settings) is built
# by data/CMakeLists.txt into ${REVENNA_DIST_DIR}.
add_subdirectory(${PROJECT_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)

# Installed under a prefix: the program in bin, its data in share/revenna
# (paths.cpp looks there first), the menu entry, icons and metainfo where the
# desktop looks for them.
install(TARGETS revenna RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(data/man/revenna.1.in ${REVENNA_DIST_DIR}/share/man/man1/revenna.1 @ONLY)
revenna_gzip(${REVENNA_DIST_DIR}/share/man/man1/revenna.1 revenna.1)
install(FILES ${REVENNA_GZIP_STAGE}/revenna.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${REVENNA_DIST_DIR}/option.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/revenna)
install(DIRECTORY ${REVENNA_DIST_DIR}/Themes ${REVENNA_DIST_DIR}/Language
  DESTINATION ${CMAKE_INSTALL_DATADIR}/revenna)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/${REVENNA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/desktop/${REVENNA_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/${REVENNA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${REVENNA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${REVENNA_ICON_SIZES})
  install(FILES ${REVENNA_ICON_DIR}/${size}x${size}/apps/${REVENNA_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/theme/application/application.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${REVENNA_APP_ID}.svg)

# Review tool: renders every skinned control into PNG files (needs a display).
add_executable(control_gallery tools/control_gallery.cpp)
target_link_libraries(control_gallery PRIVATE revenna_ui)
