# Run with cmake -P: configures the fixture against a made-up Cyclone DDS of each version and
# checks that 0.10.x is accepted and anything else refused with a message naming the version.
function(fake_cyclonedds prefix version)
  set(dir ${prefix}/lib/cmake/CycloneDDS)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/CycloneDDSConfig.cmake "# made up for the version check test\n")
  file(WRITE ${dir}/CycloneDDSConfigVersion.cmake
       "set(PACKAGE_VERSION \"${version}\")\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
endfunction()

set(failures "")
foreach(case "0.10.0;accept" "0.10.2;accept" "0.10.5;accept" "0.9.1;refuse" "0.11.0;refuse" "1.0.0;refuse")
  list(GET case 0 version)
  list(GET case 1 expect)
  set(prefix ${WORK_DIR}/cyclonedds-${version})
  file(REMOVE_RECURSE ${prefix} ${prefix}-build)
  fake_cyclonedds(${prefix} ${version})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cmake/cyclonedds_fixture -B ${prefix}-build
            -DVELLUMOR_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
            -DCMAKE_FIND_ROOT_PATH=${prefix} -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect STREQUAL "accept")
    if(NOT status EQUAL 0 OR NOT out MATCHES "accepted Cyclone DDS ${version}")
      string(APPEND failures "${version}: refused: ${err}\n")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "${version}: accepted\n")
  elseif(NOT err MATCHES "needs Cyclone DDS 0\\.10\\.x .* version '${version}'")
    string(APPEND failures "${version}: refused without naming the version: ${err}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
