# The tools as WebAssembly modules (tool.js and tool.wasm): a factory
# (createTool) that makes a fresh instance, whose main runs only when called
# (callMain, with the arguments), whose exit ends the run with its status and
# flushes its streams, and whose file system (FS) the caller fills and reads.
# The memory grows as the files need. NODEFS is linked too, for the
# launcher that runs the tools under node on this system's files.
set(web_link_options
  -sMODULARIZE=1
  -sEXPORT_NAME=createTool
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  -sENVIRONMENT=web,worker,node
  -sEXPORTED_RUNTIME_METHODS=FS,callMain
  -lnodefs.js)
foreach(tool IN ITEMS varnok tildra oskrim segacopier)
  if(TARGET ${tool})
    target_link_options(${tool} PRIVATE ${web_link_options})
  endif()
endforeach()

# The web page, as static files in page/ of the build tree: the page's own
# files from web/, the zip library (fflate, from the npm packages that
# `npm ci --prefix web` installs from the committed lock file; nothing is
# fetched here), and the program the page runs.
option(SEGACOPIER_WEB_PAGE "Build the web page (needs web/node_modules: npm ci --prefix web)" ON)
if(SEGACOPIER_WEB_PAGE)
  set(fflate ${CMAKE_SOURCE_DIR}/web/node_modules/fflate/umd/index.js)
  if(NOT EXISTS ${fflate})
    message(FATAL_ERROR "${fflate} is missing: run `npm ci --prefix web` first "
                        "(or configure with -DSEGACOPIER_WEB_PAGE=OFF for the tools alone)")
  endif()
  set(page_dir ${CMAKE_BINARY_DIR}/page)
  set(page_outputs)
  set(page_commands)
  foreach(file IN ITEMS index.html style.css app.js worker.js)
    list(APPEND page_outputs ${page_dir}/${file})
    list(APPEND page_commands COMMAND ${CMAKE_COMMAND} -E copy
         ${CMAKE_SOURCE_DIR}/web/${file} ${page_dir}/${file})
  endforeach()
  list(APPEND page_outputs ${page_dir}/fflate.js)
  list(APPEND page_commands COMMAND ${CMAKE_COMMAND} -E copy ${fflate} ${page_dir}/fflate.js)
  set(page_depends ${fflate})
  foreach(file IN ITEMS index.html style.css app.js worker.js)
    list(APPEND page_depends ${CMAKE_SOURCE_DIR}/web/${file})
  endforeach()
  if(TARGET segacopier)
    list(APPEND page_outputs ${page_dir}/segacopier.js ${page_dir}/segacopier.wasm)
    list(APPEND page_commands
         COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:segacopier> ${page_dir}/segacopier.js
         COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE_DIR:segacopier>/segacopier.wasm
                 ${page_dir}/segacopier.wasm)
    list(APPEND page_depends segacopier)
  endif()
  add_custom_command(OUTPUT ${page_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page_dir}
    ${page_commands}
    DEPENDS ${page_depends}
    COMMENT "Making the web page in ${page_dir}")
  add_custom_target(page ALL DEPENDS ${page_outputs})

  # The same page as one file, segacopier-VERSION.html in the build tree,
  # made by web/single-file.mjs from the files of page/.
  if(TARGET segacopier)
    find_program(SEGACOPIER_NODE node REQUIRED)
    set(single_page ${CMAKE_BINARY_DIR}/segacopier-${PROJECT_VERSION}.html)
    add_custom_command(OUTPUT ${single_page}
      COMMAND ${SEGACOPIER_NODE} ${CMAKE_SOURCE_DIR}/web/single-file.mjs ${page_dir}
              ${page_dir}/fflate.js ${page_dir}/segacopier.js ${page_dir}/segacopier.wasm
              ${PROJECT_VERSION} ${single_page}
      DEPENDS ${page_outputs} ${CMAKE_SOURCE_DIR}/web/single-file.mjs
      COMMENT "Making the single-file page ${single_page}"
      VERBATIM)
    add_custom_target(single-page ALL DEPENDS ${single_page})
  endif()
endif()
