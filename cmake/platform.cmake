# The platform switch. QUORVEL_PLATFORM=host (default) builds our stand-ins for the device's log, clock and NN
# runtime libraries (platform/host/); QUORVEL_PLATFORM=device builds none of them and links the device's own, named
# and found through the QUORVEL_DEVICE_* cache variables. Either way the library links the one interface target
# quorvel_platform, and tests that steer the platform reach its test-control APIs through quorvel_platform_control.
#
# Sets QUORVEL_PLATFORM_PC_LIBS (the platform libraries for the pkg-config file) and
# QUORVEL_PLATFORM_INSTALL_TARGETS (what the package installs beside libquorvel.so).
set(QUORVEL_PLATFORM host CACHE STRING "host: our stand-ins of the platform libraries; device: the device's own")
set_property(CACHE QUORVEL_PLATFORM PROPERTY STRINGS host device)

add_library(quorvel_platform INTERFACE)

if(QUORVEL_PLATFORM STREQUAL "host")
  add_subdirectory(platform/host)
  target_link_libraries(quorvel_platform INTERFACE quorvel_hilog quorvel_clock quorvel_nnrt)
  set(QUORVEL_PLATFORM_INSTALL_TARGETS quorvel_hilog quorvel_clock quorvel_nnrt)
  set(QUORVEL_PLATFORM_PC_LIBS
    "-l${QUORVEL_STANDIN_HILOG_NAME} -l${QUORVEL_STANDIN_CLOCK_NAME} -l${QUORVEL_STANDIN_NNRT_NAME}")
elseif(QUORVEL_PLATFORM STREQUAL "device")
  # The defaults are what a 64-bit device image has: its system libraries in /system/lib64 (also looked for under
  # the cross sysroot, CMAKE_FIND_ROOT_PATH).
  set(QUORVEL_DEVICE_LIBRARY_DIRS /system/lib64 CACHE STRING "Folders holding the device's platform libraries")
  set(QUORVEL_DEVICE_HILOG_LIBRARY hilog CACHE STRING "The device's log library (lib<name>.so)")
  set(QUORVEL_DEVICE_CLOCK_LIBRARY qova_clock CACHE STRING "The device's monotonic clock library (lib<name>.so)")
  set(QUORVEL_DEVICE_NNRT_LIBRARY qova_nnrt CACHE STRING "The device's NN runtime library (lib<name>.so)")
  # The device's libraries carry no test-control API; a device build's tests need a platform that does (our
  # stand-ins installed as the device's libraries, with their control headers in this folder).
  set(QUORVEL_DEVICE_TEST_CONTROL_DIR "" CACHE PATH
    "Headers of the test-control APIs of the platform libraries (tests of a device build only)")
  set(QUORVEL_PLATFORM_INSTALL_TARGETS "")
  set(QUORVEL_PLATFORM_PC_LIBS "")
  foreach(kind HILOG CLOCK NNRT)
    set(name ${QUORVEL_DEVICE_${kind}_LIBRARY})
    find_library(path NAMES ${name} PATHS ${QUORVEL_DEVICE_LIBRARY_DIRS} NO_DEFAULT_PATH NO_CACHE
                 CMAKE_FIND_ROOT_PATH_BOTH)
    if(NOT path)
      message(FATAL_ERROR "device platform: lib${name}.so (QUORVEL_DEVICE_${kind}_LIBRARY) not found in "
                          "${QUORVEL_DEVICE_LIBRARY_DIRS} (QUORVEL_DEVICE_LIBRARY_DIRS)")
    endif()
    string(TOLOWER ${kind} lower)
    add_library(quorvel_device_${lower} SHARED IMPORTED)
    set_target_properties(quorvel_device_${lower} PROPERTIES IMPORTED_LOCATION ${path})
    target_link_libraries(quorvel_platform INTERFACE quorvel_device_${lower})
    string(APPEND QUORVEL_PLATFORM_PC_LIBS " -l${name}")
    message(STATUS "device platform: ${kind} library ${path}")
    if(kind STREQUAL "HILOG")
      get_filename_component(QUORVEL_DEVICE_LIB_DIR ${path} DIRECTORY)
    endif()
    unset(path)
  endforeach()
  string(STRIP "${QUORVEL_PLATFORM_PC_LIBS}" QUORVEL_PLATFORM_PC_LIBS)
  if(QUORVEL_DEVICE_TEST_CONTROL_DIR)
    add_library(quorvel_platform_control INTERFACE)
    target_include_directories(quorvel_platform_control INTERFACE ${QUORVEL_DEVICE_TEST_CONTROL_DIR})
    target_link_libraries(quorvel_platform_control INTERFACE quorvel_platform)
  endif()
else()
  message(FATAL_ERROR "QUORVEL_PLATFORM must be host or device, not '${QUORVEL_PLATFORM}'")
endif()
