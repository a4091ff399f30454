# The engine core: loop, windows, loading, script objects, calls into pages, headless backend.
target_sources(tavrena_engine PRIVATE
  loop.cpp frame.cpp load.cpp script.cpp invoke.cpp window.cpp headless.cpp)
target_link_libraries(tavrena_engine PUBLIC PkgConfig::GLIB tavrena_win32)
