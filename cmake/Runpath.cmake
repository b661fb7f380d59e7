# mv_install_target(<target> DESTINATION <dir> RUNPATH <rpath>)
#
# Installs a program or library whose RUNPATH is an absolute folder in the build tree and <rpath>
# ($ORIGIN-based) once installed. CMake's own way pads the build RUNPATH with empty entries to make
# room for the install one, and an empty entry is the current folder: a library planted there would
# be loaded. Here the build tree's entry is the build's library folder, lengthened with slashes
# (still the same absolute folder) to leave that room, and the install rewrites it in the copy.
#     readelf -d build/bin/xcenter | grep RUNPATH
function(mv_install_target target)
  cmake_parse_arguments(I "" "DESTINATION;RUNPATH" "" ${ARGN})
  if(NOT I_DESTINATION OR NOT I_RUNPATH)
    message(FATAL_ERROR "mv_install_target: wants DESTINATION and RUNPATH")
  endif()
  set(build ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  string(LENGTH "${I_RUNPATH}" want)
  string(LENGTH "${build}" have)
  while(have LESS want)
    string(APPEND build "/")
    math(EXPR have "${have} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${build}")
  install(TARGETS ${target} RUNTIME DESTINATION ${I_DESTINATION} LIBRARY DESTINATION ${I_DESTINATION})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${I_DESTINATION}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "file(RPATH_SET FILE \"${installed}\" NEW_RPATH \"${I_RUNPATH}\")")
endfunction()
