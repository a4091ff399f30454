# The real window: runs under an X server (scripts/test.sh gives it Xvfb); skipped without one.
if(TAVRENA_WEBKIT)
  tavrena_test(test_engine_webkit
    SOURCES webkit_test.cpp
    LIBS tavrena_engine tavrena_win32 tavrena_archive_writer)
endif()
