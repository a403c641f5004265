# Install rules beside those of the library itself (cpp/, proto/): the
# SystemVerilog package, the CMake package (find_package(tavrik) gives
# tavrik::tavrik), a pkg-config file, and, for a pip build, what the
# tavrik-config command reads.
include(CMakePackageConfigHelpers)

set(TAVRIK_SV_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tavrik/sv)
set(TAVRIK_PROTO_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tavrik/proto)
set(TAVRIK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavrik)

# The whole directory: the package file includes its .svh files by name.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sv/ DESTINATION ${TAVRIK_SV_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.sv" PATTERN "*.svh")

# A libpython outside the system's directories (a pyenv or conda Python) must
# still be found when a simulator loads the installed library.
set_property(TARGET tavrik PROPERTY INSTALL_RPATH_USE_LINK_PATH ON)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tavrikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tavrikConfig.cmake
  INSTALL_DESTINATION ${TAVRIK_CMAKE_INSTALL_DIR}
  PATH_VARS TAVRIK_SV_INSTALL_DIR TAVRIK_PROTO_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavrikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavrikConfig.cmake ${PROJECT_BINARY_DIR}/tavrikConfigVersion.cmake
  DESTINATION ${TAVRIK_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from its own place, so a moved tree (a pip
# wheel, a staged install) still works.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVRIK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(TAVRIK_PC_PREFIX "\${pcfiledir}/${up}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavrik.pc.in ${PROJECT_BINARY_DIR}/tavrik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavrik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TAVRIK_WHEEL)
  # A wheel holds no symbolic links: one file, libtavrik.so, named so in its
  # own DT_SONAME too.
  set_property(TARGET tavrik PROPERTY VERSION)
  set_property(TARGET tavrik PROPERTY SOVERSION)
  # The wheel puts this install tree in <site-packages>/tavrik_config; the
  # library finds that site-packages from its own directory, so the packages
  # of its virtualenv are seen whether the virtualenv is activated or not.
  file(RELATIVE_PATH up /root/tavrik_config/${CMAKE_INSTALL_LIBDIR} /root)
  target_compile_definitions(tavrik_engine PRIVATE TAVRIK_SITE_PACKAGES_FROM_LIBDIR="${up}")
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.base_prefix)"
    OUTPUT_VARIABLE TAVRIK_EMBEDDED_PYTHON_HOME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TAVRIK_EMBEDDED_LIBPYTHON ${Python3_LIBRARIES})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/_build_info.py.in ${PROJECT_BINARY_DIR}/_build_info.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/_build_info.py DESTINATION .)
endif()
