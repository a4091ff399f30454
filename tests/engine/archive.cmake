tavrena_test(test_engine_archive SOURCES archive_test.cpp LIBS tavrena_engine tavrena_archive_writer)
add_dependencies(test_engine_archive tavrena-pack)
target_compile_definitions(test_engine_archive PRIVATE
  TAVRENA_PACK_EXE="$<TARGET_FILE:tavrena-pack>"
  EMBEDDED_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}/archive_test.cpp")
# The test embeds its own source and compares it with the file.
tavrena_embed(test_engine_archive embedded_test_source ${CMAKE_CURRENT_SOURCE_DIR}/archive_test.cpp)
