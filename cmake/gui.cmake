# The toolkit side: application services, theme, domain, windows and the GUI
# program with its runnable install in build/dist.
find_package(wxWidgets REQUIRED COMPONENTS core base adv xml net)
include(${wxWidgets_USE_FILE})
find_package(EXPAT REQUIRED)

# Common services and the theme: files, folders, images, the face file.
add_library(revenna_common STATIC
  src/common/cache_folder.cpp
  src/common/file_util.cpp
  src/common/image_util.cpp
  src/common/paths.cpp
  src/common/product.cpp
  src/theme/face.cpp)
target_include_directories(revenna_common PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(revenna_common PUBLIC ${wxWidgets_LIBRARIES} PRIVATE EXPAT::EXPAT)

# The application's services: options, language, update check, the desktop
# opener.
add_library(revenna_app_services STATIC
  src/app/desktop_opener.cpp
  src/app/domain_option.cpp
  src/app/language.cpp
  src/app/update_check.cpp)
target_link_libraries(revenna_app_services PUBLIC revenna_common)

# The domain: drives, scans, results and recoveries without a display. It
# reaches the engine and the platform only through the scan service.
add_library(revenna_domain STATIC
  src/domain/domain_dr.cpp
  src/domain/domain_events.cpp
  src/domain/drive_access.cpp
  src/domain/integrity_worker.cpp
  src/domain/recovery_report.cpp
  src/domain/result_model.cpp
  src/domain/results_view.cpp
  src/domain/scan_status.cpp
  src/domain/task_thread.cpp
  src/domain/tiv_observer.cpp)
target_link_libraries(revenna_domain PUBLIC revenna_service revenna_common)

# The windows: they draw, lay out and call the domain.
add_library(revenna_window STATIC
  src/window/base/jt_bitmap_button.cpp
  src/window/base/jt_bottom_word_button.cpp
  src/window/base/jt_check_button.cpp
  src/window/base/jt_disk_radio_button.cpp
  src/window/base/jt_image_label.cpp
  src/window/base/jt_message_dialog.cpp
  src/window/base/jt_progress_bar.cpp
  src/window/base/jt_question.cpp
  src/window/base/jt_radio_button.cpp
  src/window/base/jt_skin.cpp
  src/window/base/jt_tree_ctrl.cpp
  src/window/base/jt_word_button.cpp
  src/window/base/msw/jt_background_erase.cpp
  src/window/base/msw/jt_hyperlink_ctrl.cpp
  src/window/base/msw/jt_static_bitmap.cpp
  src/window/base/msw/jt_static_text.cpp
  src/window/frame/about_dialog.cpp
  src/window/frame/jt_toolbar.cpp
  src/window/frame/main_frame.cpp
  src/window/frame/title_window.cpp
  src/window/recovery/jt_preview_window.cpp
  src/window/recovery/jt_recovery_file_dialog.cpp
  src/window/recovery/jt_recovery_file_window.cpp
  src/window/recovery/jt_recovery_partition_window.cpp
  src/window/recovery/jt_recovery_type_window.cpp
  src/window/recovery/jt_splitter_window.cpp)
target_link_libraries(revenna_window PUBLIC revenna_domain revenna_app_services revenna_common)

add_executable(revenna src/app/main_app.cpp)
target_link_libraries(revenna PRIVATE revenna_window)
# The runnable install: the program in dist/bin, beside the data folders
# (it finds them through its own folder's parent).
add_custom_command(TARGET revenna POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${REVENNA_DIST_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:revenna> ${REVENNA_DIST_DIR}/bin/revenna
  VERBATIM)

# Installation data (theme archive, face file, catalogs, settings) is built
# by data/CMakeLists.txt into ${REVENNA_DIST_DIR}.
add_subdirectory(${PROJECT_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)

# Review tool: renders every skinned control into PNG files (needs a display).
add_executable(control_gallery tools/control_gallery.cpp)
target_link_libraries(control_gallery PRIVATE revenna_window)
