# The desktop application: start-up, command dispatcher, bridge and deep links (varnel_app_core,
# free of any GUI library), the Linux platform parts (varnel_platform_linux), the embedded UI
# files and the executable `varnel`; their tests, fuzz targets and benchmarks helpers.

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(VARNEL_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(VARNEL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 gio-unix-2.0)

set(VARNEL_APP_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(VARNEL_UI_DIST ${PROJECT_SOURCE_DIR}/ui/dist CACHE PATH "UI build folder compiled into the host")
# A development build loads the UI from the Vite development server on port 1420 (or from
# VARNEL_DEV_URL) and trusts that origin with the host commands; a release build ignores both.
option(VARNEL_DEV_UI "Development build: load the UI from the Vite development server on port 1420" OFF)

add_library(varnel_app_core STATIC
  src/app/application.cpp
  src/app/asset_server.cpp
  src/app/bridge.cpp
  src/app/close_flow.cpp
  src/app/deep_link.cpp
  src/app/dev_ui.cpp
  src/app/dispatcher.cpp
  src/app/handover.cpp
  src/app/page_script.cpp
  src/app/save_file.cpp
  src/app/url.cpp
  src/app/window_theme.cpp)
target_include_directories(varnel_app_core PUBLIC ${VARNEL_APP_DIR}/src)
target_link_libraries(varnel_app_core PUBLIC nlohmann_json::nlohmann_json PkgConfig::VARNEL_BROTLI varnel_build_identity)

add_library(varnel_platform_linux STATIC
  src/platform/linux/desktop_scheme_registration.cpp
  src/platform/linux/gio_url_opener.cpp
  src/platform/linux/gtk_save_dialog.cpp
  src/platform/linux/gtk_web_shell.cpp
  src/platform/linux/startup_trace.cpp
  src/platform/linux/uname_os_info.cpp
  src/platform/linux/unix_single_instance.cpp)
target_include_directories(varnel_platform_linux PUBLIC ${VARNEL_APP_DIR}/src)
target_link_libraries(varnel_platform_linux PUBLIC varnel_paths_linux PkgConfig::VARNEL_GTK nlohmann_json::nlohmann_json
                      PRIVATE varnel_build_identity)

# The UI files, Brotli-compressed into a generated source at every build; the generator rewrites
# it only when ui/dist changed, and an absent ui/dist embeds nothing.
add_executable(varnel_embed_ui src/app/tools/embed_ui.cpp)
target_link_libraries(varnel_embed_ui PRIVATE PkgConfig::VARNEL_BROTLI)
set(VARNEL_EMBEDDED_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_ui.cpp)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_target(varnel_embedded_ui
  COMMAND varnel_embed_ui ${VARNEL_UI_DIST} ${VARNEL_EMBEDDED_CPP}
  BYPRODUCTS ${VARNEL_EMBEDDED_CPP} ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_ui.bin
  COMMENT "Embedding the UI files"
  VERBATIM)

# The application icon, as byte arrays generated from the committed images in host/icons.
set(VARNEL_ICONS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/app_icons.cpp)
set(VARNEL_ICON_FILES ${VARNEL_APP_DIR}/icons/varnel.svg ${VARNEL_APP_DIR}/icons/varnel-32.png
    ${VARNEL_APP_DIR}/icons/varnel-128.png ${VARNEL_APP_DIR}/icons/varnel-256.png)
add_custom_command(
  OUTPUT ${VARNEL_ICONS_CPP}
  COMMAND ${CMAKE_COMMAND} -DICON_DIR=${VARNEL_APP_DIR}/icons -DOUTPUT=${VARNEL_ICONS_CPP}
          -P ${VARNEL_APP_DIR}/icons/embed_icons.cmake
  DEPENDS ${VARNEL_ICON_FILES} ${VARNEL_APP_DIR}/icons/embed_icons.cmake
  COMMENT "Embedding the application icon"
  VERBATIM)

add_executable(varnel src/app/main.cpp src/app/store_adapter.cpp ${VARNEL_EMBEDDED_CPP} ${VARNEL_ICONS_CPP})
add_dependencies(varnel varnel_embedded_ui)
target_link_libraries(varnel PRIVATE varnel_app_core varnel_platform_linux varnel_store_linux)
if(VARNEL_DEV_UI)
  target_compile_definitions(varnel PRIVATE VARNEL_DEV_BUILD)
endif()

# Unit tests of start-up, deep links, the dispatcher, saving exports and the URL checks against fake
# platform parts.
add_executable(varnel_host_app_tests
  tests/app/fakes.cpp
  tests/app/application_test.cpp
  tests/app/asset_server_test.cpp
  tests/app/bridge_test.cpp
  tests/app/deep_link_test.cpp
  tests/app/dev_ui_test.cpp
  tests/app/dispatcher_test.cpp
  tests/app/save_file_test.cpp
  tests/app/url_test.cpp
  tests/app/window_theme_test.cpp)
target_include_directories(varnel_host_app_tests PRIVATE ${VARNEL_APP_DIR}/tests)
# The page's stylesheet, whose theme backgrounds the window opens in.
target_compile_definitions(varnel_host_app_tests PRIVATE VARNEL_STYLESHEET="${PROJECT_SOURCE_DIR}/ui/public/styles.css")
target_link_libraries(varnel_host_app_tests PRIVATE varnel_app_core GTest::gtest_main)
gtest_discover_tests(varnel_host_app_tests PROPERTIES LABELS host-unit DISCOVERY_TIMEOUT 30)

# The real Linux parts that need no display: single instance, scheme registration, URL opener, paths.
add_executable(varnel_host_platform_tests
  tests/platform/single_instance_test.cpp
  tests/platform/scheme_registration_test.cpp
  tests/platform/url_opener_test.cpp
  tests/platform/xdg_paths_test.cpp)
target_link_libraries(varnel_host_platform_tests PRIVATE varnel_platform_linux GTest::gtest_main)
gtest_discover_tests(varnel_host_platform_tests PROPERTIES LABELS host-unit DISCOVERY_TIMEOUT 30)

if(VARNEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12's std::expected needs clang 19 or newer.
  message(WARNING "host fuzz targets skipped: they need clang 19 or newer (configure with CXX=clang++-19)")
elseif(VARNEL_FUZZ)
  # The code under test is compiled once, with the fuzzer's coverage, for all three targets.
  add_library(varnel_fuzz_app_code OBJECT
    src/app/bridge.cpp src/app/deep_link.cpp src/app/dispatcher.cpp src/app/handover.cpp
    src/app/save_file.cpp src/app/url.cpp src/app/window_theme.cpp)
  target_include_directories(varnel_fuzz_app_code PUBLIC ${VARNEL_APP_DIR}/src)
  target_compile_options(varnel_fuzz_app_code PUBLIC -fsanitize=fuzzer-no-link,address,undefined)
  target_link_libraries(varnel_fuzz_app_code PUBLIC nlohmann_json::nlohmann_json)
  foreach(target fuzz_deep_link_args fuzz_command_args fuzz_url_check)
    add_executable(${target} fuzz/${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${target} PRIVATE varnel_fuzz_app_code)
  endforeach()
endif()

# The build must not fail without a UI build: the generator then embeds nothing.
add_test(NAME host.embed_ui_without_dist
         COMMAND varnel_embed_ui ${CMAKE_CURRENT_BINARY_DIR}/no-such-ui-dist
                 ${CMAKE_CURRENT_BINARY_DIR}/embed-test/embedded_empty.cpp)
set_tests_properties(host.embed_ui_without_dist PROPERTIES LABELS host-unit PASS_REGULAR_EXPRESSION "embed_ui: 0 files")
