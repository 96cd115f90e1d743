# The command line of scheduled backups (src/shell/cli): a library that the window program's
# main enters on Linux, and on Windows a console program of its own, vostrelan-cli.exe, since
# the window program there has no console.
file(GLOB CLI_SOURCES CONFIGURE_DEPENDS src/shell/cli/*.cpp)
list(FILTER CLI_SOURCES EXCLUDE REGEX "_(posix|windows)\\.cpp$")
if(WIN32)
  list(APPEND CLI_SOURCES src/shell/cli/console_windows.cpp)
else()
  list(APPEND CLI_SOURCES src/shell/cli/console_posix.cpp)
endif()
add_library(vostrelan_cli STATIC ${CLI_SOURCES})
target_link_libraries(vostrelan_cli PUBLIC vostrelan_page_protocol)
target_compile_definitions(vostrelan_cli PRIVATE VOSTRELAN_VERSION="${PROJECT_VERSION}")

if(WIN32)
  add_executable(vostrelan-cli src/shell/cli/main_windows.cpp)
  target_link_libraries(vostrelan-cli PRIVATE vostrelan_cli)
  # wmain: the arguments as UTF-16, whatever the system's code page.
  target_link_options(vostrelan-cli PRIVATE -municode)
  set_target_properties(vostrelan-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endif()
