# The C++ package: `cmake --install` puts the library, its public headers and a package
# config under the prefix, so that another program can find_package(korvandelite) and link
# korvandelite::korvandelite.
include(CMakePackageConfigHelpers)

# The public headers, and the plain headers (the standard library only) they rest on.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvandelite DESTINATION include)
set(korvandelite_plain_headers
  model/printable_text.h model/run_error.h model/run_parameters.h model/run_scope.h model/track_request.h
  track/track_results.h
  inversion/forward_table.h inversion/forward_track.h inversion/misfit_profile.h
  inversion/track_inversion.h inversion/track_misfit.h)
foreach(header ${korvandelite_plain_headers})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/src/${header} DESTINATION include/korvandelite/${folder})
endforeach()

set_target_properties(korvandelite_core PROPERTIES EXPORT_NAME korvandelite)
set_target_properties(korvandelite_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS korvandelite_core korvandelite_warnings EXPORT korvandeliteTargets ARCHIVE DESTINATION lib)
set(korvandelite_cmake_dir lib/cmake/korvandelite)
install(EXPORT korvandeliteTargets NAMESPACE korvandelite:: DESTINATION ${korvandelite_cmake_dir})

set(KORVANDELITE_DATA_DIR share/korvandelite)  # relative to the prefix, as installed above
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/korvandeliteConfig.cmake.in
  ${PROJECT_BINARY_DIR}/korvandeliteConfig.cmake
  INSTALL_DESTINATION ${korvandelite_cmake_dir}
  PATH_VARS KORVANDELITE_DATA_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvandeliteConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvandeliteConfig.cmake ${PROJECT_BINARY_DIR}/korvandeliteConfigVersion.cmake
        DESTINATION ${korvandelite_cmake_dir})
