# The Debian package: `cpack` (or `cmake --build <dir> --target package`) in a build folder
# writes vellumor_<version>_<arch>.deb, with what cmake/Install.cmake installs under /usr.
# Its dependencies are Debian's package names, found by dpkg-shlibdeps from the libraries
# the programs link (Cyclone DDS, utf8proc, the C++ runtime).
if(VELLUMOR_PROVIDER STREQUAL "ros2")
  # ROS 2's libraries live in /opt/ros and come from ROS 2's own archive: a package built
  # against them belongs in a ROS 2 workspace (colcon), not in this .deb.
  message(STATUS "vellumor: the Debian package is built for the rcl-lite agent; this build links ROS 2")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vellumor maintainers <maintainers@vellumor.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watches a ROS 2 graph and writes every change as a record")
set(CPACK_PACKAGE_DESCRIPTION
    "vellumor-bin joins a ROS 2 graph as a node, samples the whole graph at a fixed interval and\n"
    "writes every change (node, topic or service added, changed or removed) to standard output,\n"
    "as JSON lines or as compact binary records, which vellumor-decode turns into JSON lines.\n"
    "It speaks to ROS 2 nodes through Cyclone DDS and needs no ROS 2 installation.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
