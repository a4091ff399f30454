add_executable(bench_download download_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/tls_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/signing.cpp)
target_link_libraries(bench_download PRIVATE tavrena_net tavrena_platform tavrena_win32 OpenSSL::SSL OpenSSL::Crypto)
