target_sources(tavrena_net PRIVATE url.cpp endpoints.cpp https.cpp)
target_compile_definitions(tavrena_net PRIVATE
  TAVRENA_UPDATE_HOST1="${TAVRENA_UPDATE_HOST1}"
  TAVRENA_UPDATE_HOST2="${TAVRENA_UPDATE_HOST2}"
  TAVRENA_UPDATE_HOST3="${TAVRENA_UPDATE_HOST3}"
  TAVRENA_UPDATE_PORT="${TAVRENA_UPDATE_PORT}")
target_link_libraries(tavrena_net PUBLIC Boost::headers Boost::context Boost::coroutine
  OpenSSL::SSL OpenSSL::Crypto tavrena_win32)
