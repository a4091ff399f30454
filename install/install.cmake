# Client information, usage events, the update check, the download and the installation.
target_sources(tavrena_installer PRIVATE
  client_info.cpp unix_time.cpp usage_events.cpp update_check.cpp download.cpp installation.cpp)
