# The toolkit side: application services, theme, domain, windows and the GUI
# program with its runnable install in build/dist.
find_package(wxWidgets REQUIRED COMPONENTS core base adv xml net)
include(${wxWidgets_USE_FILE})
find_package(EXPAT REQUIRED)

# A library of the sources of some folders, or an interface stand-in while
# those folders are still empty.
function(revenna_library name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  revenna_sources(srcs ${L_DIRS})
  foreach(pattern ${L_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

revenna_library(revenna_common DIRS src/common src/theme
  LIBS ${wxWidgets_LIBRARIES} EXPAT::EXPAT)
revenna_library(revenna_app_services DIRS src/app EXCLUDE "/main_app\\.cpp$"
  LIBS revenna_common)
revenna_library(revenna_domain DIRS src/domain LIBS revenna_core revenna_common)
revenna_library(revenna_window
  DIRS src/window/base src/window/base/msw src/window/recovery src/window/frame
  LIBS revenna_domain revenna_app_services revenna_common)

if(EXISTS ${PROJECT_SOURCE_DIR}/src/app/main_app.cpp)
  add_executable(revenna ${PROJECT_SOURCE_DIR}/src/app/main_app.cpp)
  target_link_libraries(revenna PRIVATE revenna_window)
  # The runnable install: the program in dist/bin, beside the data folders
  # (it finds them through its own folder's parent).
  add_custom_command(TARGET revenna POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${REVENNA_DIST_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:revenna> ${REVENNA_DIST_DIR}/bin/revenna
    VERBATIM)
endif()

# Installation data (theme archive, face file, catalogs, settings) is built
# by data/CMakeLists.txt into ${REVENNA_DIST_DIR}.
if(EXISTS ${PROJECT_SOURCE_DIR}/data/CMakeLists.txt)
  add_subdirectory(${PROJECT_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data)
endif()

# Review tool: renders every skinned control into PNG files (needs a display).
if(EXISTS ${PROJECT_SOURCE_DIR}/tools/control_gallery.cpp)
  add_executable(control_gallery ${PROJECT_SOURCE_DIR}/tools/control_gallery.cpp)
  target_link_libraries(control_gallery PRIVATE revenna_window)
endif()
