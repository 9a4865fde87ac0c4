# The version lives in project(); package.xml keeps a copy for ROS tooling,
# which must match, and the agent's --version reads a generated header.
file(READ ${PROJECT_SOURCE_DIR}/package.xml VELLUMOR_PACKAGE_XML)
string(REGEX MATCH "<version>([^<]*)</version>" _ "${VELLUMOR_PACKAGE_XML}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "package.xml says version '${CMAKE_MATCH_1}', CMakeLists.txt says '${PROJECT_VERSION}'")
endif()
configure_file(${PROJECT_SOURCE_DIR}/src/cli/version.hpp.in ${PROJECT_BINARY_DIR}/generated/cli/version.hpp @ONLY)
