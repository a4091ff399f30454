target_sources(tavrena_win32 PRIVATE wintrust.cpp authenticode_pe.cpp authenticode_pkcs7.cpp authenticode_chain.cpp)
target_link_libraries(tavrena_win32 PUBLIC OpenSSL::Crypto)
