# cmake --install: the OS/2 libraries that xcenter runs on, the plug-ins in the folder that the
# host searches, the desktop entry and the man page (xcenter/CMakeLists.txt installs the program
# and the host module). The targets come from several folders, so their rules are made once the
# whole tree is known.
install(FILES ${CMAKE_SOURCE_DIR}/xcenter/data/xcenter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/xcenter/data/xcenter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

function(xc_install_everything)
  foreach(dir os2/doscalls os2/pm os2/mdm LIB/memmgr LIB/recordmgr widget)
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      xc_install_one(${t})
    endforeach()
  endforeach()
endfunction()

# Plug-ins are the libraries built into the plug-in folder; other shared libraries go to the
# library folder.
function(xc_install_one t)
  get_target_property(type ${t} TYPE)
  get_target_property(outdir ${t} LIBRARY_OUTPUT_DIRECTORY)
  if(type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY" AND "${outdir}" STREQUAL "${MV_PLUGIN_OUTPUT_DIR}")
    install(TARGETS ${t} LIBRARY DESTINATION ${MV_PLUGIN_INSTALL_DIR})
  elseif(type STREQUAL "SHARED_LIBRARY")
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL xc_install_everything)
