target_sources(tavrena_win32 PRIVATE windowing.cpp resources.cpp mutex.cpp)
