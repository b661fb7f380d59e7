# os2_add_module(NAME <target> OUTPUT_NAME <name> DEF <file.def> [RC <file.rc>]
#                SOURCES ... [LIBS ...] [OUTPUT_DIR <dir>])
#
# An OS/2 module as an ELF shared object <name>.so (no "lib" prefix) that DosLoadModule loads:
# - the .def file is the one source of the export list. The linker gets a version script that
#   exports exactly its names and makes every other symbol local; after each link, and as the
#   CTest test <target>.exports, `rc --check-exports` compares `nm -D --defined-only` of the built
#   file with the .def and fails on any difference. By hand:
#       build/bin/rc --check-exports widget/resources/kestram.def build/plugins/kestram.so
# - the module's name and description go into its .os2.module section:
#       readelf -p .os2.module build/plugins/kestram.so
# - the .rc script (optional) is compiled by rc into a source that registers the resources with
#   DOSCALLS while the module is loaded; the .rc's directory is the base for its #include and data
#   files, and every file that it reads is a dependency of the build.
#
# The .def syntax (";" starts a comment; keywords are case-insensitive):
#     LIBRARY KESTRAM [INITINSTANCE] [TERMINSTANCE]
#     DESCRIPTION "Master Quendar"                       ; or 'Master Quendar'
#     EXPORTS
#         WgtInitModule                 @1               ; a C name (extern "C")
#         "qAlloc(const unsigned long)" @12              ; a C++ function, as declared
#         "RecordMgr::filename() const" @20
#         _Z5qFreePv                    @13              ; or its mangled name
# A C++ signature is written with the built-in types the compiler sees (no typedef names, no
# parameter names); rc turns it into the demangler's spelling for the linker, and the export check
# proves it matched. CODE, DATA, PROTMODE, STACKSIZE and HEAPSIZE lines are accepted and mean
# nothing here; IMPORTS, SEGMENTS and internal names (name=internal) are refused.
function(os2_add_module)
  cmake_parse_arguments(M "" "NAME;OUTPUT_NAME;DEF;RC;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  foreach(required NAME OUTPUT_NAME DEF SOURCES)
    if(NOT M_${required})
      message(FATAL_ERROR "os2_add_module: ${required} is missing")
    endif()
  endforeach()
  get_filename_component(def ${M_DEF} ABSOLUTE)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}.os2)
  set(map ${gen}/exports.map)
  set(info ${gen}/module_info.cpp)
  add_custom_command(OUTPUT ${map} ${info}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND rc --def ${def} --version-script ${map} --module-source ${info}
    DEPENDS rc ${def}
    COMMENT "Module definition ${M_DEF}"
    VERBATIM)
  set(sources ${M_SOURCES} ${info})
  if(M_RC)
    get_filename_component(script ${M_RC} ABSOLUTE)
    get_filename_component(scriptdir ${script} DIRECTORY)
    set(res ${gen}/resources.cpp)
    add_custom_command(OUTPUT ${res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
      COMMAND rc -I ${scriptdir} -o ${res} --depfile ${res}.d ${script}
      DEPENDS rc ${script}
      DEPFILE ${res}.d
      COMMENT "Resources ${M_RC}"
      VERBATIM)
    list(APPEND sources ${res})
  endif()

  add_library(${M_NAME} MODULE ${sources})
  target_link_libraries(${M_NAME} PRIVATE ${M_LIBS} doscalls os2_headers)
  if(NOT M_OUTPUT_DIR)
    set(M_OUTPUT_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  set_target_properties(${M_NAME} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${M_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${M_NAME} PRIVATE -Wl,--version-script=${map})
  if(NOT MV_SANITIZE)
    target_link_options(${M_NAME} PRIVATE -Wl,-z,defs)  # every symbol resolved at link time
  endif()
  add_custom_command(TARGET ${M_NAME} POST_BUILD
    COMMAND rc --check-exports ${def} $<TARGET_FILE:${M_NAME}> --nm ${CMAKE_NM}
    VERBATIM)
  add_test(NAME ${M_NAME}.exports
    COMMAND rc --check-exports ${def} $<TARGET_FILE:${M_NAME}> --nm ${CMAKE_NM})
endfunction()
