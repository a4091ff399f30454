tavrena_test(test_win32
  SOURCES command_line_test.cpp registry_test.cpp process_test.cpp files_test.cpp
  LIBS tavrena_win32)
