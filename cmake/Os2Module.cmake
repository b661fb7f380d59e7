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
# parameter names; std::string, std::vector, std::pair and std::function as declared); rc turns
# it into the demangler's spelling for the linker, and the export check proves it matched.
# A comment line that is only a source file name ("; src/files.cpp") heads the entries defined
# in that file; where the built file has debug information the export check holds each entry to
# it, so that the .def stays an index of where every entry point lives. CODE, DATA, PROTMODE, STACKSIZE and HEAPSIZE lines are accepted and mean
# nothing here; IMPORTS, SEGMENTS and internal names (name=internal) are refused.
function(os2_add_module)
  cmake_parse_arguments(M "" "NAME;OUTPUT_NAME;DEF;RC;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  foreach(required NAME OUTPUT_NAME DEF SOURCES)
    if(NOT M_${required})
      message(FATAL_ERROR "os2_add_module: ${required} is missing")
    endif()
  endforeach()
  set(sources ${M_SOURCES})
  if(M_RC)
    get_filename_component(script ${M_RC} ABSOLUTE)
    get_filename_component(scriptdir ${script} DIRECTORY)
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/${M_NAME}.os2)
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
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR})
  # A module may keep C functions of its own unexported: only the built file is checked.
  _os2_export_rules(${M_NAME} ${M_DEF} "")
endfunction()

# os2_export_list(<target> DEF <file.def> [CORE <object library>])
#
# Gives a shared library or module that already exists the .def's export list, with the same
# rules as os2_add_module: a version script that exports exactly the .def's names (everything
# else local), the module's name and description in its .os2.module section, and after each
# link, and as the CTest test <target>.exports, `rc --check-exports` against `nm -D`:
#     build/bin/rc --check-exports os2/pm/pm.def build/lib/libpm.so
# The check also reads the target's objects (and those of CORE, the object library that holds
# the code): a C function defined there and missing from the .def fails it too, since the version
# script would hide it from every caller. Code that needs a library's internals (its own tests,
# benchmarks, fuzzers) links the core instead, since those names are no longer visible.
function(os2_export_list target)
  cmake_parse_arguments(E "" "DEF;CORE" "" ${ARGN})
  if(NOT TARGET ${target} OR NOT E_DEF)
    message(FATAL_ERROR "os2_export_list: wants an existing target and DEF <file.def>")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "SHARED_LIBRARY|MODULE_LIBRARY")
    message(FATAL_ERROR "os2_export_list: ${target} is a ${type}, not a shared library")
  endif()
  set(objects $<TARGET_OBJECTS:${target}>)
  if(E_CORE)
    list(APPEND objects $<TARGET_OBJECTS:${E_CORE}>)
  endif()
  _os2_export_rules(${target} ${E_DEF} "${objects}")
endfunction()

# The version script, module information and export check of a target; objects: see above.
function(_os2_export_rules target defFile objects)
  get_filename_component(def ${defFile} ABSOLUTE)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${target}.os2)
  set(map ${gen}/exports.map)
  set(info ${gen}/module_info.cpp)
  add_custom_command(OUTPUT ${map} ${info}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
    COMMAND rc --def ${def} --version-script ${map} --module-source ${info}
    DEPENDS rc ${def}
    COMMENT "Module definition ${defFile}"
    VERBATIM)
  target_sources(${target} PRIVATE ${info})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  set_target_properties(${target} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  if(NOT MV_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,-z,defs)  # every symbol resolved at link time
  endif()
  set(check rc --check-exports ${def} $<TARGET_FILE:${target}> ${objects} --nm ${CMAKE_NM})
  add_custom_command(TARGET ${target} POST_BUILD COMMAND ${check} COMMAND_EXPAND_LISTS VERBATIM)
  add_test(NAME ${target}.exports COMMAND ${check} COMMAND_EXPAND_LISTS)
endfunction()
