target_sources(tavrena_win32 PRIVATE error.cpp)
