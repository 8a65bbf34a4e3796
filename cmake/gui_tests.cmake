# Tests of the toolkit side. common and domain need no display; gui and e2e
# run under xvfb-run.
revenna_test(test_common common LIBS revenna_app_services revenna_common SOURCES
  common/cache_folder_test.cpp
  common/file_util_test.cpp
  common/image_util_test.cpp
  common/paths_test.cpp
  common/wx_environment.cpp
  theme/face_test.cpp
  theme/installed_theme_test.cpp
  app/desktop_opener_test.cpp
  app/domain_option_test.cpp
  app/language_test.cpp
  app/translations_test.cpp
  app/update_check_test.cpp)
revenna_test(test_domain domain LIBS revenna_domain SOURCES
  domain/domain_test_main.cpp
  domain/drive_list_test.cpp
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
revenna_test(test_gui gui XVFB LIBS revenna_window SOURCES
  window/gui_test_main.cpp
  window/translations_fit_test.cpp
  window/base/button_click_test.cpp
  window/base/check_radio_test.cpp
  window/base/disk_radio_button_test.cpp
  window/base/message_dialog_test.cpp
  window/base/registration_test.cpp
  window/base/static_controls_test.cpp
  window/base/tree_ctrl_test.cpp
  window/base/word_button_test.cpp
  window/frame/about_dialog_test.cpp
  window/frame/main_frame_test.cpp
  window/frame/screens_test.cpp
  window/frame/title_bar_test.cpp
  window/frame/toolbar_test.cpp
  window/recovery/drive_screen_test.cpp
  window/recovery/named_results_test.cpp
  window/recovery/recovery_dialog_test.cpp
  window/recovery/results_browser_test.cpp
  window/recovery/results_screen_test.cpp
  window/recovery/results_status_test.cpp
  window/recovery/tree_label_test.cpp
  window/recovery/type_screen_test.cpp
  window/recovery/unreadable_results_test.cpp)
revenna_test(test_e2e e2e XVFB LIBS revenna_window SOURCES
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
