# The desktop window on GTK 3 and WebKitGTK 4.1: the program `vostrelan`, which is also the
# command line (cmake/cli.cmake) when its arguments ask for it, written to the top of the build tree.
pkg_check_modules(SHELL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

if(NOT TARGET vostrelan_page_files)
  message(FATAL_ERROR "the window needs the page library vostrelan_page_files (cmake/frontend.cmake)")
endif()

# The program's icon, the Windows program's too, rendered from its SVG and carried inside.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(gtk_icon ${CMAKE_BINARY_DIR}/gtk-icon)
add_custom_command(OUTPUT ${gtk_icon}/window_icon.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gtk_icon}
  COMMAND ${RSVG_CONVERT} --width 256 --height 256 --format png --output ${gtk_icon}/icon-256.png
          ${CMAKE_CURRENT_LIST_DIR}/../src/shell/icon.svg
  COMMAND ${CMAKE_COMMAND} -DINPUT=${gtk_icon}/icon-256.png -DOUTPUT=${gtk_icon}/window_icon.cpp
          -DNAME=kWindowIconPng -P ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../src/shell/icon.svg ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake
  VERBATIM)

file(GLOB SHELL_GTK_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
add_executable(vostrelan ${SHELL_GTK_SOURCES} ${gtk_icon}/window_icon.cpp)
target_link_libraries(vostrelan PRIVATE vostrelan_cli vostrelan_page_files
  PkgConfig::SHELL_GTK)
set_target_properties(vostrelan PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

if(VOSTRELAN_TESTS)
  # The window driven end to end under Xvfb through WebKitWebDriver (e2e/run.sh).
  add_test(NAME window_e2e COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.sh" $<TARGET_FILE:vostrelan>)
  set_tests_properties(window_e2e PROPERTIES TIMEOUT 900 LABELS e2e RUN_SERIAL TRUE)
endif()
