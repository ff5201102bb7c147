# The secure store: the portable store logic (varnel_store), its Linux platform parts
# (varnel_store_linux: Secret Service credentials, key-file protection and the wiring of both;
# varnel_paths_linux: the XDG folders, where the store finds its data folder), tests and fuzzing.

find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VARNEL_STORE_SECRET REQUIRED IMPORTED_TARGET libsecret-1 gio-2.0)
pkg_check_modules(VARNEL_GLIB REQUIRED IMPORTED_TARGET glib-2.0)

set(VARNEL_STORE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

add_library(varnel_store STATIC
  src/store/aes_gcm.cpp
  src/store/key_file.cpp
  src/store/sealed_value.cpp
  src/store/secure_store.cpp
  src/store/store_file.cpp
  src/store/utf.cpp)
target_include_directories(varnel_store PUBLIC ${VARNEL_STORE_DIR}/src)
target_link_libraries(varnel_store PUBLIC varnel_common_codec OpenSSL::Crypto nlohmann_json::nlohmann_json varnel_build_identity)

add_library(varnel_paths_linux STATIC src/platform/linux/xdg_paths.cpp)
target_include_directories(varnel_paths_linux PUBLIC ${VARNEL_STORE_DIR}/src)
target_link_libraries(varnel_paths_linux PRIVATE PkgConfig::VARNEL_GLIB varnel_build_identity)

add_library(varnel_store_linux STATIC
  src/platform/linux/secret_service.cpp
  src/platform/linux/data_protection.cpp
  src/platform/linux/linux_secure_store.cpp)
target_link_libraries(varnel_store_linux PUBLIC varnel_store PRIVATE PkgConfig::VARNEL_STORE_SECRET Threads::Threads)

# Unit tests: the store logic against fakes of the platform parts, in temporary folders.
add_executable(varnel_store_tests
  tests/store/fakes.cpp
  tests/store/utf_test.cpp
  tests/store/sealed_value_test.cpp
  tests/store/key_file_test.cpp
  tests/store/secure_store_test.cpp)
target_include_directories(varnel_store_tests PRIVATE ${VARNEL_STORE_DIR}/tests)
target_link_libraries(varnel_store_tests PRIVATE varnel_store GTest::gtest_main)
gtest_discover_tests(varnel_store_tests PROPERTIES LABELS host-unit DISCOVERY_TIMEOUT 30)

# The real Secret Service: the wrapper starts a private D-Bus session with gnome-keyring when it
# can; without one the tests check that every call fails fast and the store falls back to the file.
add_executable(varnel_store_linux_tests tests/store/secret_service_test.cpp)
target_link_libraries(varnel_store_linux_tests PRIVATE varnel_store_linux varnel_paths_linux PkgConfig::VARNEL_STORE_SECRET
                      GTest::gtest_main)

# The key-file protection against a fake keyring (locked, dismissed, silent, absent).
add_executable(varnel_key_protection_tests tests/store/fakes.cpp tests/store/key_protection_test.cpp)
target_include_directories(varnel_key_protection_tests PRIVATE ${VARNEL_STORE_DIR}/tests)
target_link_libraries(varnel_key_protection_tests PRIVATE varnel_store_linux GTest::gtest_main)
gtest_discover_tests(varnel_key_protection_tests PROPERTIES LABELS host-unit DISCOVERY_TIMEOUT 30)
add_test(NAME store.secret_service
         COMMAND ${VARNEL_STORE_DIR}/tests/store/run_with_keyring.sh $<TARGET_FILE:varnel_store_linux_tests>)
set_tests_properties(store.secret_service PROPERTIES LABELS host-unit TIMEOUT 120)

# Crash safety of the store file: a writer killed at random points leaves the old or the new content.
add_executable(varnel_store_crash_writer tests/store/crash_writer.cpp)
target_link_libraries(varnel_store_crash_writer PRIVATE varnel_store)
add_executable(varnel_store_crash_tests tests/store/crash_test.cpp)
target_link_libraries(varnel_store_crash_tests PRIVATE varnel_store GTest::gtest_main)
target_compile_definitions(varnel_store_crash_tests PRIVATE
  VARNEL_STORE_CRASH_WRITER="$<TARGET_FILE:varnel_store_crash_writer>")
add_dependencies(varnel_store_crash_tests varnel_store_crash_writer)
add_test(NAME store.crash_safety COMMAND varnel_store_crash_tests)
set_tests_properties(store.crash_safety PROPERTIES LABELS host-crash TIMEOUT 300)

if(VARNEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12's std::expected needs clang 19 or newer.
  message(WARNING "fuzz_sealed_open skipped: it needs clang 19 or newer (configure with CXX=clang++-19)")
elseif(VARNEL_FUZZ)
  # The opener's sources are compiled into the target so that they carry the fuzzer's coverage.
  add_executable(fuzz_sealed_open fuzz/store_sealed_open.cpp
    src/store/aes_gcm.cpp ${VARNEL_STORE_DIR}/../common/src/codec.cpp src/store/sealed_value.cpp src/store/utf.cpp)
  target_include_directories(fuzz_sealed_open PRIVATE ${VARNEL_STORE_DIR}/src ${VARNEL_STORE_DIR}/../common/include)
  target_compile_options(fuzz_sealed_open PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_sealed_open PRIVATE -fsanitize=fuzzer,address,undefined)
  pkg_check_modules(VARNEL_STORE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  target_link_libraries(fuzz_sealed_open PRIVATE OpenSSL::Crypto nlohmann_json::nlohmann_json varnel_build_identity
                        PkgConfig::VARNEL_STORE_SODIUM)
endif()
