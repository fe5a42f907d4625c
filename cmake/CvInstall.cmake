# Installation: cmake --install <build> [--prefix P]; DESTDIR is honoured.
#
# P/lib/cv740/ (CV_INSTALL_DIR) is the program directory. It holds the host
# service's tree as the service expects it beside its executable: cv740srv,
# libravonlib.so (found through the rpath $ORIGIN), the sample configuration
# cv740srv.config with the device elements of the simulated boards
# (devices.xml), firmware/, filesystem/plugins/ for plug-in libraries,
# cvsysinfo (run by the service for system information) and ravonctl (the
# simulated modem's control tool); and the desktop program diagnostics with
# diagnostics.config and its pictures in Images/ (the folder its
# configuration names customised pictures in).
#
# A configuration is installed only where none exists: an install over a tree
# keeps the configuration the user or the service changed and puts the shipped
# sample beside it as <name>.dist, to compare with. devices.xml is no
# configuration (nothing reads it; it is a reference of device elements to
# copy into cv740srv.config) and is replaced like the programs.
#
# The systemd unit is written at install time, its ExecStart naming the
# installed cv740srv under the prefix given then: into P/lib/systemd/system for
# the prefixes systemd searches (/usr, /usr/local), else beside the program
# (link it with systemctl link).
#
# Tests, benchmarks and fuzz targets have no install rules.

set(CV_INSTALL_DIR lib/cv740 CACHE STRING
    "Program directory of cv740srv and diagnostics, relative to the install prefix")

install(TARGETS cv740srv cvsysinfo ravonctl RUNTIME DESTINATION ${CV_INSTALL_DIR})
install(TARGETS ravonlib LIBRARY DESTINATION ${CV_INSTALL_DIR})
set_target_properties(cv740srv ravonctl PROPERTIES INSTALL_RPATH "\$ORIGIN")
install(FILES ${CMAKE_SOURCE_DIR}/config/devices.xml DESTINATION ${CV_INSTALL_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/firmware/ DESTINATION ${CV_INSTALL_DIR}/firmware
        FILES_MATCHING PATTERN "*.bin")
install(DIRECTORY DESTINATION ${CV_INSTALL_DIR}/filesystem/plugins)

# The program directory under the prefix of this install, as _dir.
set(CV_INSTALL_PROGRAM_DIR_CODE [=[
  string(REGEX REPLACE "/+$" "" _prefix "${CMAKE_INSTALL_PREFIX}")
  set(_dir "@CV_INSTALL_DIR@")
  if(NOT IS_ABSOLUTE "${_dir}")
    set(_dir "${_prefix}/${_dir}")
  endif()
]=])

# cv_install_config(<file>): the configuration into the program directory,
# unless one of that name is there already; then the sample goes beside it as
# <name>.dist. A .dist left from an earlier install goes when the
# configuration itself is installed.
function(cv_install_config file)
  get_filename_component(name "${file}" NAME)
  set(code "${CV_INSTALL_PROGRAM_DIR_CODE}")
  string(APPEND code [=[
  if(EXISTS "$ENV{DESTDIR}${_dir}/@name@")
    message(STATUS "Keeping: $ENV{DESTDIR}${_dir}/@name@")
    file(INSTALL DESTINATION "${_dir}" TYPE FILE RENAME "@name@.dist" FILES "@file@")
  else()
    file(INSTALL DESTINATION "${_dir}" TYPE FILE FILES "@file@")
    if(EXISTS "$ENV{DESTDIR}${_dir}/@name@.dist")
      message(STATUS "Removing: $ENV{DESTDIR}${_dir}/@name@.dist")
      file(REMOVE "$ENV{DESTDIR}${_dir}/@name@.dist")
    endif()
  endif()
]=])
  string(CONFIGURE "${code}" code @ONLY)
  install(CODE "${code}")
endfunction()

cv_install_config(${CMAKE_SOURCE_DIR}/config/cv740srv.config)

if(TARGET diagnostics)
  install(TARGETS diagnostics RUNTIME DESTINATION ${CV_INSTALL_DIR})
  cv_install_config(${CMAKE_SOURCE_DIR}/app/diagnostics/diagnostics.config)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/app/diagnostics/generated/images/ DESTINATION ${CV_INSTALL_DIR}/Images)
endif()

# The unit. In a unit file "%" starts a specifier and a blank ends a word.
set(_code "${CV_INSTALL_PROGRAM_DIR_CODE}")
string(APPEND _code [=[
  if(_prefix STREQUAL "/usr" OR _prefix STREQUAL "/usr/local")
    set(_unitdir "${_prefix}/lib/systemd/system")
  else()
    set(_unitdir "${_dir}")
  endif()
  string(REPLACE "%" "%%" CV_UNIT_PROGRAM "${_dir}/cv740srv")
  if(CV_UNIT_PROGRAM MATCHES "[ \t\"]" OR CV_UNIT_PROGRAM MATCHES "\\\\")
    string(REPLACE "\\" "\\\\" CV_UNIT_PROGRAM "${CV_UNIT_PROGRAM}")
    string(REPLACE "\"" "\\\"" CV_UNIT_PROGRAM "${CV_UNIT_PROGRAM}")
    set(CV_UNIT_PROGRAM "\"${CV_UNIT_PROGRAM}\"")
  endif()
  message(STATUS "Installing: $ENV{DESTDIR}${_unitdir}/cv740srv.service")
  configure_file("@CMAKE_SOURCE_DIR@/platform/service/cv740srv.service.in"
                 "$ENV{DESTDIR}${_unitdir}/cv740srv.service" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_unitdir}/cv740srv.service")
]=])
string(CONFIGURE "${_code}" _code @ONLY)
install(CODE "${_code}")
