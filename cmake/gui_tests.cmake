# Tests of the toolkit side. common and domain need no display; gui and e2e
# run under xvfb-run.
revenna_test(test_common common DIRS tests/common tests/theme tests/app
  LIBS revenna_app_services revenna_common)
revenna_test(test_domain domain DIRS tests/domain LIBS revenna_domain)
revenna_test(test_gui gui XVFB DIRS tests/window tests/window/base tests/window/recovery tests/window/frame
  LIBS revenna_window)
revenna_test(test_e2e e2e XVFB DIRS tests/e2e LIBS revenna_window)

# Tests that read the installed data of build/dist (theme, catalogs, settings)
# need it built first.
foreach(t test_common test_gui test_e2e)
  if(TARGET ${t} AND TARGET revenna_data)
    add_dependencies(${t} revenna_data)
  endif()
endforeach()

# The end-to-end test starts the installed program.
if(TARGET test_e2e AND TARGET revenna)
  add_dependencies(test_e2e revenna)
endif()
