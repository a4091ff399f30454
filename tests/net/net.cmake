tavrena_test(test_net
  SOURCES url_test.cpp endpoints_test.cpp roots_test.cpp https_test.cpp progress_test.cpp
  LIBS tavrena_net tavrena_win32)
target_compile_definitions(test_net PRIVATE
  TAVRENA_UPDATE_HOST1="${TAVRENA_UPDATE_HOST1}"
  TAVRENA_UPDATE_HOST2="${TAVRENA_UPDATE_HOST2}"
  TAVRENA_UPDATE_HOST3="${TAVRENA_UPDATE_HOST3}"
  TAVRENA_UPDATE_PORT="${TAVRENA_UPDATE_PORT}")
