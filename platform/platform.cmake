# Helpers over the system: registry texts, processes, paths, text conversion.
target_sources(tavrena_platform PRIVATE registry.cpp text.cpp process.cpp paths.cpp wow64.cpp)
target_link_libraries(tavrena_platform PUBLIC tavrena_win32 Boost::headers)
