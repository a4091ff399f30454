# The download, the installation and the whole road from check to installation.
tavrena_test(test_install_road
  SOURCES download_test.cpp install_test.cpp road_test.cpp $<TARGET_OBJECTS:tavrena_resources>
  LIBS tavrena_installer)
