tavrena_test(test_app SOURCES script_interface_test.cpp startup_test.cpp $<TARGET_OBJECTS:tavrena_resources>
  LIBS tavrena_installer tavrena_archive_writer)
add_dependencies(test_app tavrena-installer)
target_compile_definitions(test_app PRIVATE TAVRENA_PROGRAM="$<TARGET_FILE:tavrena-installer>")

# The installed program in real windows, each on an X server of its own: with the walks.
if(TAVRENA_WEBKIT)
  add_library(tavrena_silent_extension MODULE silent_extension.cpp)
  set_target_properties(tavrena_silent_extension PROPERTIES PREFIX "" OUTPUT_NAME tavrena_webkit_extension
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/silent-extension)
  target_link_libraries(tavrena_silent_extension PRIVATE PkgConfig::WEBKIT_EXTENSION)

  add_library(tavrena_inert_module MODULE inert_module.cpp)
  set_target_properties(tavrena_inert_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/inert-module)

  tavrena_test(test_program SOURCES program_test.cpp program_fixture.cpp program_trust_test.cpp LIBS tavrena_windowsupport LABELS e2e)
  target_compile_definitions(test_program PRIVATE
    TAVRENA_BUILD_DIR="${CMAKE_BINARY_DIR}" CMAKE_COMMAND="${CMAKE_COMMAND}"
    TAVRENA_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}" TAVRENA_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    TAVRENA_DEMO_PROGRAM="$<TARGET_FILE:tavrena-installer-demo>"
    SILENT_EXTENSION="$<TARGET_FILE:tavrena_silent_extension>" INERT_MODULE="$<TARGET_FILE:tavrena_inert_module>")
  add_dependencies(test_program tavrena-installer tavrena-installer-demo tavrena_silent_extension
    tavrena_inert_module)
endif()
