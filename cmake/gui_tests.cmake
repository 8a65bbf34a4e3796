# Tests of the toolkit side. common and domain need no display; gui and e2e
# run under xvfb-run.
revenna_test(test_common common LIBS revenna_common SOURCES
  common/cache_folder_test.cpp
  common/file_util_test.cpp
  common/image_util_test.cpp
  common/paths_test.cpp
  common/wx_environment.cpp
  theme/face_test.cpp
  theme/installed_theme_test.cpp
  common/desktop_opener_test.cpp
  common/product_settings_test.cpp
  common/language_test.cpp
  common/texts_test.cpp
  common/translations_test.cpp
  common/update_check_test.cpp)
revenna_test(test_domain domain DISK_SERVICE LIBS revenna_domain SOURCES
  domain/domain_test_main.cpp
  domain/drive_list_test.cpp
  domain/drive_open_test.cpp
  domain/fragmented_files_test.cpp
  domain/named_files_test.cpp
  domain/notifications_test.cpp
  domain/preview_test.cpp
  domain/recovery_job_test.cpp
  domain/recovery_report_test.cpp
  domain/result_model_test.cpp
  domain/results_rows_test.cpp
  domain/results_view_test.cpp
  domain/scan_control_test.cpp
  domain/scan_status_test.cpp)
revenna_test(test_gui gui XVFB LIBS revenna_ui SOURCES
  ui/gui_test_main.cpp
  ui/translations_fit_test.cpp
  ui/widgets/button_click_test.cpp
  ui/widgets/check_radio_test.cpp
  ui/widgets/disk_radio_button_test.cpp
  ui/widgets/message_dialog_test.cpp
  ui/widgets/registration_test.cpp
  ui/widgets/static_controls_test.cpp
  ui/widgets/text_wrap_test.cpp
  ui/widgets/tree_ctrl_test.cpp
  ui/widgets/word_button_test.cpp
  ui/about_dialog_test.cpp
  ui/main_window_test.cpp
  ui/screens_test.cpp
  ui/title_bar_test.cpp
  ui/toolbar_test.cpp
  ui/drive_screen_test.cpp
  ui/named_results_test.cpp
  ui/recovery_dialog_test.cpp
  ui/results_browser_test.cpp
  ui/results_screen_test.cpp
  ui/results_status_test.cpp
  ui/tree_label_test.cpp
  ui/type_screen_test.cpp
  ui/unreadable_results_test.cpp)
revenna_test(test_e2e e2e XVFB LIBS revenna_ui SOURCES
  e2e/bad_paths_test.cpp
  e2e/close_while_scanning_test.cpp
  e2e/e2e_main.cpp
  e2e/recover_card_test.cpp)

# Tests that read the installed data of build/dist (theme, catalogs, settings)
# need it built first.
add_dependencies(test_common revenna_data)
add_dependencies(test_gui revenna_data)
add_dependencies(test_e2e revenna_data)

# The end-to-end test starts the installed program.
add_dependencies(test_e2e revenna)

# Install and package: cmake --install into a scratch root and the .deb made
# by cpack, both checked against tests/install/manifest.txt. They read the
# whole build (both programs, the data, test_common for the data look-up).
add_test(NAME install_layout COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/install_test.sh
  ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
add_test(NAME package_deb COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/package_test.sh
  ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(install_layout package_deb PROPERTIES LABELS install TIMEOUT 600)
