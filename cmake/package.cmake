# The C++ package: `cmake --install` puts the library, its public headers and a package
# config under the prefix, so that another program can find_package(korvandelite) and link
# korvandelite::korvandelite.
include(CMakePackageConfigHelpers)

# The public headers, and the headers of src/ they include, directly or through each other
# (plain records and the inversion's declarations), installed beside them under their folders.
# The walk is redone whenever one of those headers changes.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/korvandelite DESTINATION include)
file(GLOB korvandelite_pending ${PROJECT_SOURCE_DIR}/include/korvandelite/*.h)
set(korvandelite_plain_headers)
while(korvandelite_pending)
  list(POP_FRONT korvandelite_pending header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${include_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(EXISTS ${PROJECT_SOURCE_DIR}/src/${included} AND NOT included IN_LIST korvandelite_plain_headers)
      list(APPEND korvandelite_plain_headers ${included})
      list(APPEND korvandelite_pending ${PROJECT_SOURCE_DIR}/src/${included})
    endif()
  endforeach()
endwhile()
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
