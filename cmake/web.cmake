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
foreach(tool IN ITEMS varnok tildra oskrim)
  target_link_options(${tool} PRIVATE ${web_link_options})
endforeach()
