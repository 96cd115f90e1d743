# The WebView2 SDK of the Windows window: NuGet's Microsoft.Web.WebView2, restored by dotnet
# from a small project file into this build tree and checked against a pinned checksum.
# Gives the target webview2_sdk (its headers), WEBVIEW2_LOADER_DLL (the x64 loader that ships
# beside the program) and WEBVIEW2_LICENSE (the loader's licence, shipped with it).
set(WEBVIEW2_VERSION 1.0.3719.77)
set(WEBVIEW2_SHA256 2f6be3a10a1a8d6d1fde986af4131dab344f8181fffe75590824e0f4b037ed73)

set(webview2_dir ${CMAKE_BINARY_DIR}/_deps/webview2)
set(webview2_package ${webview2_dir}/packages/microsoft.web.webview2/${WEBVIEW2_VERSION})
set(webview2_nupkg ${webview2_package}/microsoft.web.webview2.${WEBVIEW2_VERSION}.nupkg)
set(webview2_verified ${webview2_package}/.vostrelan-verified)

if(NOT EXISTS ${webview2_verified})
  find_program(DOTNET_EXECUTABLE dotnet)
  if(NOT DOTNET_EXECUTABLE)
    message(FATAL_ERROR "dotnet is needed to restore the WebView2 SDK (the Windows window)")
  endif()
  # The SDK's own target framework (net10.0 for SDK 10.0.x), so that restoring needs no other package.
  execute_process(COMMAND ${DOTNET_EXECUTABLE} --version OUTPUT_VARIABLE dotnet_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dotnet_version MATCHES "^([0-9]+)\\.")
    message(FATAL_ERROR "dotnet --version failed (${rc}): ${dotnet_version}")
  endif()
  set(dotnet_framework net${CMAKE_MATCH_1}.0)
  file(WRITE ${webview2_dir}/restore/restore.csproj "<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>${dotnet_framework}</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"[${WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  message(STATUS "Restoring Microsoft.Web.WebView2 ${WEBVIEW2_VERSION}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${DOTNET_EXECUTABLE} restore ${webview2_dir}/restore/restore.csproj
            --packages ${webview2_dir}/packages --verbosity quiet
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${webview2_nupkg})
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${WEBVIEW2_VERSION} failed (${rc})")
  endif()
  file(SHA256 ${webview2_nupkg} got)
  if(NOT got STREQUAL WEBVIEW2_SHA256)
    file(REMOVE_RECURSE ${webview2_package})
    message(FATAL_ERROR "microsoft.web.webview2.${WEBVIEW2_VERSION}.nupkg: checksum ${got} is not the pinned one")
  endif()
  file(TOUCH ${webview2_verified})
endif()

add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE ${webview2_package}/build/native/include)
set(WEBVIEW2_LOADER_DLL ${webview2_package}/runtimes/win-x64/native/WebView2Loader.dll)
set(WEBVIEW2_LICENSE ${webview2_package}/LICENSE.txt)
