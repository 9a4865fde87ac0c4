# Finds Cyclone DDS and refuses any version but 0.10.x: rcl-lite/dds/raw_sertype.cpp builds on the
# sertype and serdata headers that 0.11 made private, so a newer Cyclone would fail to compile
# (or, worse, compile against changed structures).
find_package(CycloneDDS REQUIRED)
if(NOT DEFINED CycloneDDS_VERSION OR CycloneDDS_VERSION VERSION_LESS 0.10 OR
   CycloneDDS_VERSION VERSION_GREATER_EQUAL 0.11)
  message(FATAL_ERROR "rcl-lite needs Cyclone DDS 0.10.x (tested with 0.10.2), but the one found is "
                      "version '${CycloneDDS_VERSION}' (${CycloneDDS_DIR}). Install Cyclone DDS 0.10, or point "
                      "CMAKE_PREFIX_PATH or CycloneDDS_DIR at one.")
endif()
