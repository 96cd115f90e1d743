# The Windows window. Its portable rules are a library of every build, tested by the native
# suite and under Wine; the Windows build adds the program vostrelan.exe with its resources,
# WebView2's loader beside it, the console program's resources and the target `package` (a zip
# of both programs, the loader and the third-party notices).

add_library(vostrelan_win_rules STATIC src/shell/win/rules.cpp src/shell/win/window_rules.cpp)
target_link_libraries(vostrelan_win_rules PUBLIC vostrelan_page_protocol vostrelan_cli)

set(WIN_SHELL_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/shell/win)

set(CLI_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/shell/cli)

if(WIN32)
  # --- The icon, rendered from icon.svg in six sizes.
  find_program(RSVG_CONVERT rsvg-convert)
  find_program(ICOTOOL icotool)
  if(NOT RSVG_CONVERT OR NOT ICOTOOL)
    message(FATAL_ERROR "rsvg-convert (librsvg2-bin) and icotool (icoutils) are needed for the program's icon")
  endif()
  set(icon_dir ${CMAKE_BINARY_DIR}/win-icon)
  set(icon_pngs "")
  foreach(size 256 128 64 32 24 16)
    add_custom_command(OUTPUT ${icon_dir}/icon-${size}.png
      COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${icon_dir}/icon-${size}.png ${WIN_SHELL_DIR}/../icon.svg
      DEPENDS ${WIN_SHELL_DIR}/../icon.svg VERBATIM)
    list(APPEND icon_pngs ${icon_dir}/icon-${size}.png)
  endforeach()
  # 32-bit images; the largest kept as PNG, as Windows stores it.
  list(POP_FRONT icon_pngs largest)
  add_custom_command(OUTPUT ${icon_dir}/vostrelan.ico
    COMMAND ${ICOTOOL} --create --bit-depth=32 --output=${icon_dir}/vostrelan.ico
            --raw=${largest} ${icon_pngs}
    DEPENDS ${largest} ${icon_pngs} VERBATIM)
  set_source_files_properties(${WIN_SHELL_DIR}/vostrelan.rc PROPERTIES
    OBJECT_DEPENDS "${icon_dir}/vostrelan.ico;${WIN_SHELL_DIR}/vostrelan.manifest")

  # The console program carries the same icon, a manifest and a version block of its own.
  set_source_files_properties(${CLI_DIR}/vostrelan-cli.rc PROPERTIES
    OBJECT_DEPENDS "${icon_dir}/vostrelan.ico;${CLI_DIR}/vostrelan-cli.manifest")
  target_sources(vostrelan-cli PRIVATE ${CLI_DIR}/vostrelan-cli.rc)
  target_include_directories(vostrelan-cli PRIVATE ${CLI_DIR} ${icon_dir})
endif()

if(WIN32 AND VOSTRELAN_SHELL)
  include(${CMAKE_CURRENT_LIST_DIR}/webview2-sdk.cmake)

  # --- The program.
  file(GLOB WIN_SHELL_SOURCES CONFIGURE_DEPENDS ${WIN_SHELL_DIR}/*.cpp)
  list(FILTER WIN_SHELL_SOURCES EXCLUDE REGEX "rules\\.cpp$")
  add_executable(vostrelan WIN32 ${WIN_SHELL_SOURCES} ${WIN_SHELL_DIR}/vostrelan.rc)
  target_include_directories(vostrelan PRIVATE ${WIN_SHELL_DIR}/compat ${WIN_SHELL_DIR} ${icon_dir})
  target_compile_definitions(vostrelan PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_libraries(vostrelan PRIVATE vostrelan_win_rules vostrelan_page_files webview2_sdk
    ole32 shell32 shlwapi urlmon user32 gdi32 uuid wintrust crypt32)
  target_link_options(vostrelan PRIVATE -municode)
  set_target_properties(vostrelan PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  # The loader is looked for beside the program.
  add_custom_command(TARGET vostrelan POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:vostrelan>
    VERBATIM)

  # --- The package: both programs, stripped, with the loader and the third-party notices.
  set(package_name vostrelan-1.0.0-windows-x64)
  set(package_dir ${CMAKE_BINARY_DIR}/package/${package_name})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${package_name}.zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
    COMMAND ${CMAKE_STRIP} -o ${package_dir}/vostrelan.exe $<TARGET_FILE:vostrelan>
    COMMAND ${CMAKE_STRIP} -o ${package_dir}/vostrelan-cli.exe $<TARGET_FILE:vostrelan-cli>
    COMMAND ${CMAKE_COMMAND} -E copy ${WEBVIEW2_LOADER_DLL} ${package_dir}/WebView2Loader.dll
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${package_dir}/THIRD-PARTY-NOTICES.txt
            -DWEBVIEW2_LICENSE=${WEBVIEW2_LICENSE}
            -DVUE_LICENSE=${CMAKE_CURRENT_LIST_DIR}/../frontend/node_modules/vue/LICENSE
            -P ${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
            ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${package_name}.zip --format=zip ${package_name}
    DEPENDS vostrelan vostrelan-cli ${CMAKE_CURRENT_LIST_DIR}/third-party-notices.cmake VERBATIM)
  add_custom_target(package DEPENDS ${CMAKE_BINARY_DIR}/${package_name}.zip)

  if(VOSTRELAN_TESTS)
    # Helpers of .ci/windows-shell-tests.sh: a probe that reads and presses the program's boxes
    # and windows, and stand-ins for the WebView2 runtime that report a chosen version.
    add_executable(window_probe tests/win_shell/window_probe.cpp)
    target_compile_definitions(window_probe PRIVATE UNICODE _UNICODE)
    target_link_options(window_probe PRIVATE -municode)
    foreach(version 90.0.818.66 120.0.2210.91)
      string(REPLACE "." "," version_commas ${version})
      set(dir ${CMAKE_BINARY_DIR}/fake-runtime-${version}/EBWebView/x64)
      configure_file(tests/win_shell/fake_runtime.rc.in ${CMAKE_BINARY_DIR}/fake_runtime_${version}.rc @ONLY)
      add_library(fake_runtime_${version} MODULE tests/win_shell/fake_runtime.cpp
        ${CMAKE_BINARY_DIR}/fake_runtime_${version}.rc)
      set_target_properties(fake_runtime_${version} PROPERTIES OUTPUT_NAME EmbeddedBrowserWebView
        PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${dir} LIBRARY_OUTPUT_DIRECTORY ${dir})
    endforeach()
    # The shell's own picker code, driven from a worker.
    add_executable(picker_check tests/win_shell/picker_check.cpp ${WIN_SHELL_DIR}/dialogs.cpp
      ${WIN_SHELL_DIR}/text.cpp)
    target_include_directories(picker_check PRIVATE ${WIN_SHELL_DIR}/compat)
    target_compile_definitions(picker_check PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
    target_link_options(picker_check PRIVATE -municode)
    target_link_libraries(picker_check PRIVATE vostrelan_win_rules webview2_sdk ole32 shell32 uuid)
    add_custom_target(win_shell_test_helpers DEPENDS window_probe picker_check
      fake_runtime_90.0.818.66 fake_runtime_120.0.2210.91)
  endif()
endif()

if(VOSTRELAN_TESTS AND NOT CMAKE_CROSSCOMPILING AND TARGET vostrelan_page_files)
  # The page-side transport in Debian's chromium against a stand-in chrome.webview whose
  # messages reach the real decoding, dispatch and encoding through win_bridge_host.
  add_executable(win_bridge_host tests/win_shell/bridge_host.cpp)
  target_link_libraries(win_bridge_host PRIVATE vostrelan_win_rules vostrelan_page_files)
  find_program(NODE_EXECUTABLE node REQUIRED)
  add_test(NAME win_transport
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/../tests/win_shell/transport.test.mjs)
  set_tests_properties(win_transport PROPERTIES TIMEOUT 300 ENVIRONMENT
    "WIN_BRIDGE_HOST=$<TARGET_FILE:win_bridge_host>;PAGE_DIST=${PAGE_DIST_DIR}")
endif()
