# cmake --install, laid out as a distribution package is: the program in bin/, its private
# libraries (the OS/2 libraries, the host module) and the modules loaded on demand in
# lib/xcenter/ (MV_PRIVATE_LIB_DIR), never in the common library folder, the plug-ins in
# lib/xcenter/plugins/; each finds the others through its rpath, relative to itself, so that the
# tree works wherever it is installed or moved. Then the desktop entry with its icons (drawn from
# the widget by xcenter/data/icons/make-icons.sh) and the man page. The targets come from several
# folders, so their rules are made once the whole tree is known.
install(FILES ${CMAKE_SOURCE_DIR}/xcenter/data/xcenter.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/xcenter/data/xcenter.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/xcenter/data/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons FILES_MATCHING PATTERN "*.png")

function(xc_install_everything)
  foreach(dir os2/doscalls os2/pm os2/mdm LIB/memmgr LIB/recordmgr widget)
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      xc_install_one(${t})
    endforeach()
  endforeach()
endfunction()

# Plug-ins are the libraries built into the plug-in folder; other shared libraries and modules
# are private ones.
function(xc_install_one t)
  get_target_property(type ${t} TYPE)
  get_target_property(outdir ${t} LIBRARY_OUTPUT_DIRECTORY)
  if(type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY" AND "${outdir}" STREQUAL "${MV_PLUGIN_OUTPUT_DIR}")
    mv_install_target(${t} DESTINATION ${MV_PLUGIN_INSTALL_DIR} RUNPATH "$ORIGIN/..")
  elseif(type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY")
    mv_install_target(${t} DESTINATION ${MV_PRIVATE_LIB_DIR} RUNPATH "$ORIGIN")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL xc_install_everything)

# The tool that draws the desktop icons from a shot of the widget (xcenter/data/icons).
add_executable(xc_make_icon ${CMAKE_SOURCE_DIR}/xcenter/data/icons/make_icon.cpp)
target_link_libraries(xc_make_icon PRIVATE pm)
