target_sources(tavrena_win32 PRIVATE certstore.cpp)
target_link_libraries(tavrena_win32 PUBLIC OpenSSL::Crypto)
