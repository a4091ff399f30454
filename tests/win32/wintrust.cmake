tavrena_test(test_wintrust
  SOURCES wintrust_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/pe_fixture.cpp
          ${CMAKE_SOURCE_DIR}/tests/support/signing.cpp
  LIBS tavrena_win32 tavrena_platform)
