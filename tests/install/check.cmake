tavrena_test(test_install_check SOURCES check_test.cpp events_test.cpp $<TARGET_OBJECTS:tavrena_resources>
  LIBS tavrena_installer)
