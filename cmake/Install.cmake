# Where `cmake --install` (and so colcon and the Debian package) puts things:
#   bin/                                the programs, on PATH
#   lib/vellumor/                       the same programs and graph-peer, where `ros2 run` looks
#   share/vellumor/                     package.xml, launch/vellumor.launch.py
#   share/ament_index/.../vellumor      the marker that lets ROS 2 tools find the package
#   share/doc/vellumor/                 README, LICENSE, docs/
#   share/man/man1/                     vellumor-bin.1, vellumor-decode.1, vellumor-check.1 (from --help, by help2man)
include(GNUInstallDirs)

# The programs a user runs.
set(VELLUMOR_PROGRAMS vellumor-bin vellumor-decode vellumor-check)
foreach(tool vellumor-view vellumor-store)
  if(TARGET ${tool})
    list(APPEND VELLUMOR_PROGRAMS ${tool})
  endif()
endforeach()

install(TARGETS ${VELLUMOR_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# ROS 2 finds a package's executables in <prefix>/lib/<package>, literally: not the
# multiarch libdir. graph-peer goes only there, for demos, off the user's PATH.
install(TARGETS ${VELLUMOR_PROGRAMS} graph-peer RUNTIME DESTINATION lib/${PROJECT_NAME})

install(FILES package.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
install(DIRECTORY launch/ DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/launch
        FILES_MATCHING PATTERN "*.launch.py")
# An empty file in the resource index is what makes `ros2 run` and the launch file's
# package lookup find this prefix (colcon also writes it; the content is the same).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/ament_index_marker "")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ament_index_marker
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ament_index/resource_index/packages
        RENAME ${PROJECT_NAME})

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN "man" EXCLUDE)

# Man pages from the programs' own --help, so they never disagree with it; each page's
# further sections (description, exit status, ...) come from docs/man/<program>.h2m.
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(man_pages "")
  foreach(program vellumor-bin vellumor-decode vellumor-check)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${program}.h2m)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
              --include=${include} --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${include}
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man-pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "vellumor: help2man not found, no man pages (scripts/setup installs it)")
endif()
