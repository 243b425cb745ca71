# weft_generate_manifest(<target>
#     CONFIG <file>                   the application's configuration file
#     [FRONTEND <dir>]                default: build.frontendDist of the configuration, beside it
#     [CAPABILITIES <dir>]            capability files (*.json)
#     [PERMISSIONS <dir>]             the application's own permission files (*.json)
#     [EXPECTED_PERMISSIONS <file>]   what the catalogue and the resolved set must come out as; a
#                                     difference fails the build
#     [PLATFORM_PERMISSIONS <dir>]    default: Weft's stock manifests in weft/permissions
#     [PAGE_SCRIPTS <file>...])       default: Weft's page-side scripts in weft/js
#
# Makes the static library <target>, which defines weft::generated_embedded_assets() and
# weft::build_application_context() from the inputs as they were at build time, and the target
# <target>_windows_resources, which compiles the program file's Windows resources into the .res file
# named by <target>'s property WEFT_WINDOWS_RESOURCES (a Windows build links it; Linux does not).
set(WEFT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../.. CACHE INTERNAL "Weft's source tree")

# The generated resource script compiled with Debian's MinGW windres; the host's preprocessor
# stands in for a MinGW compiler's.
find_program(WEFT_WINDRES x86_64-w64-mingw32-windres)
function(weft_compile_windows_resources target out_dir icons)
  if(NOT WEFT_WINDRES)
    message(FATAL_ERROR "x86_64-w64-mingw32-windres is missing (Debian package binutils-mingw-w64-x86-64; "
                        "scripts/install-deps.sh installs it)")
  endif()
  set(res ${out_dir}/resources.res)
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${WEFT_WINDRES} --preprocessor=cpp -O res -i ${out_dir}/resources.rc -o ${res}
    DEPENDS ${out_dir}/resources.rc ${out_dir}/app.manifest ${icons}
    COMMENT "Compiling the Windows resources of ${target}"
    VERBATIM)
  add_custom_target(${target}_windows_resources ALL DEPENDS ${res})
  set_target_properties(${target} PROPERTIES WEFT_WINDOWS_RESOURCES ${res})
endfunction()

function(weft_generate_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "CONFIG;FRONTEND;CAPABILITIES;PERMISSIONS;PLATFORM_PERMISSIONS;EXPECTED_PERMISSIONS"
                        "PAGE_SCRIPTS")
  if(NOT ARG_CONFIG)
    message(FATAL_ERROR "weft_generate_manifest(${target}): CONFIG is required")
  endif()
  get_filename_component(config ${ARG_CONFIG} ABSOLUTE)
  get_filename_component(config_dir ${config} DIRECTORY)
  file(READ ${config} config_text)

  if(ARG_FRONTEND)
    get_filename_component(frontend ${ARG_FRONTEND} ABSOLUTE)
  else()
    string(JSON frontend_rel ERROR_VARIABLE json_error GET "${config_text}" build frontendDist)
    if(json_error)
      message(FATAL_ERROR "weft_generate_manifest(${target}): ${config} has no build.frontendDist and no FRONTEND was given")
    endif()
    get_filename_component(frontend ${frontend_rel} ABSOLUTE BASE_DIR ${config_dir})
  endif()
  if(NOT IS_DIRECTORY ${frontend})
    message(FATAL_ERROR "weft_generate_manifest(${target}): the Frontend folder ${frontend} does not exist")
  endif()

  if(NOT ARG_PLATFORM_PERMISSIONS)
    set(ARG_PLATFORM_PERMISSIONS ${WEFT_SOURCE_DIR}/weft/permissions)
  endif()
  if(NOT DEFINED ARG_PAGE_SCRIPTS)
    set(ARG_PAGE_SCRIPTS ${WEFT_SOURCE_DIR}/weft/js/api.js ${WEFT_SOURCE_DIR}/weft/js/deep-link.js
                         ${WEFT_SOURCE_DIR}/weft/js/opener.js)
  endif()

  # The icons the configuration lists; the generator decodes the Windows icon among them.
  set(icons)
  string(JSON icon_count ERROR_VARIABLE json_error LENGTH "${config_text}" bundle icon)
  if(NOT json_error AND icon_count GREATER 0)
    math(EXPR last "${icon_count} - 1")
    foreach(i RANGE ${last})
      string(JSON icon GET "${config_text}" bundle icon ${i})
      get_filename_component(icon ${icon} ABSOLUTE BASE_DIR ${config_dir})
      if(icon MATCHES "\\.ico$" AND NOT EXISTS ${icon})
        message(FATAL_ERROR "weft_generate_manifest(${target}): the Windows icon ${icon} does not exist; "
                            "make the icons first (scripts/make-icons.py)")
      endif()
      list(APPEND icons ${icon})
    endforeach()
  endif()

  file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${frontend}/*)
  file(GLOB platform_files CONFIGURE_DEPENDS ${ARG_PLATFORM_PERMISSIONS}/*.json)
  set(args --config ${config} --frontend ${frontend} --platform-permissions ${ARG_PLATFORM_PERMISSIONS})
  set(inputs ${config} ${frontend_files} ${platform_files} ${icons} ${ARG_PAGE_SCRIPTS})
  if(ARG_CAPABILITIES)
    get_filename_component(dir ${ARG_CAPABILITIES} ABSOLUTE)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.json)
    list(APPEND args --capabilities ${dir})
    list(APPEND inputs ${files})
  endif()
  if(ARG_PERMISSIONS)
    get_filename_component(dir ${ARG_PERMISSIONS} ABSOLUTE)
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.json)
    list(APPEND args --app-permissions ${dir})
    list(APPEND inputs ${files})
  endif()
  if(ARG_EXPECTED_PERMISSIONS)
    get_filename_component(file ${ARG_EXPECTED_PERMISSIONS} ABSOLUTE)
    list(APPEND args --expect-permissions ${file})
    list(APPEND inputs ${file})
  endif()
  foreach(script ${ARG_PAGE_SCRIPTS})
    get_filename_component(script ${script} ABSOLUTE)
    list(APPEND args --page-script ${script})
  endforeach()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.gen)
  set(outputs ${out_dir}/assets.gen.cpp ${out_dir}/context.gen.cpp)
  add_custom_command(
    OUTPUT ${outputs} ${out_dir}/resources.rc ${out_dir}/app.manifest
    COMMAND weft-codegen ${args} --out-dir ${out_dir}
    DEPENDS weft-codegen ${inputs}
    COMMENT "Generating the manifest record of ${config}"
    VERBATIM)
  add_library(${target} STATIC ${outputs})
  target_link_libraries(${target} PUBLIC weft::core)
  weft_compile_windows_resources(${target} ${out_dir} "${icons}")
  # Rebuild when a file is added to or removed from an input folder, too.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${config})
endfunction()
