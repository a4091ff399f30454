# The registry, processes and files.
target_sources(tavrena_win32 PRIVATE
  handle.cpp errno_map.cpp utf.cpp
  registry.cpp registry_format.cpp registry_store.cpp
  command_line.cpp process.cpp wow64.cpp
  files.cpp file_win32.cpp)
target_link_libraries(tavrena_win32 PUBLIC Boost::headers)
