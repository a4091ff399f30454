tavrena_test(test_app SOURCES script_interface_test.cpp startup_test.cpp $<TARGET_OBJECTS:tavrena_resources>
  LIBS tavrena_installer tavrena_archive_writer)
add_dependencies(test_app tavrena-installer)
target_compile_definitions(test_app PRIVATE TAVRENA_PROGRAM="$<TARGET_FILE:tavrena-installer>")
