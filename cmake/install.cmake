# Installation: both shared libraries, the two C headers an application needs, a pkg-config file
# (zorkel.pc, relocatable) and a CMake package (find_package(zorkel) gives zorkel::zorkel, which
# brings zorkel::zor with it).
include(CMakePackageConfigHelpers)

set(ZKEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorkel)
set(ZKEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# libzoredge, the edge library, and libzwin, the window layer, go with them: the libraries load
# them (neither has application headers).
install(TARGETS zorkel zoredge zor zwin EXPORT zorkelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zorkel/zorkel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorkel)
install(FILES ${PROJECT_SOURCE_DIR}/include/zor/zor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zor)

install(EXPORT zorkelTargets NAMESPACE zorkel:: DESTINATION ${ZKEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorkelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zorkelConfig.cmake INSTALL_DESTINATION ${ZKEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorkelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorkelConfig.cmake ${PROJECT_BINARY_DIR}/zorkelConfigVersion.cmake
        DESTINATION ${ZKEL_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so an installed tree can be moved.
file(RELATIVE_PATH ZKEL_PC_PREFIX /root/${ZKEL_PKGCONFIG_DIR} /root)
string(REGEX REPLACE "/$" "" ZKEL_PC_PREFIX "${ZKEL_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorkel.pc.in ${PROJECT_BINARY_DIR}/zorkel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorkel.pc DESTINATION ${ZKEL_PKGCONFIG_DIR})
