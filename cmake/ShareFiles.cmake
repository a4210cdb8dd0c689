# Writes the files that the binary knows best: its man pages and its shell
# completion scripts (cmake -P, after each link of the binary).
#   QUARVEL  the built binary
#   OUTPUT   the folder to fill (emptied first, so no page of a removed
#            command stays behind): man/man1 (gzip-compressed pages),
#            bash-completion/completions,
#            zsh/vendor-completions, fish/vendor_completions.d
file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}/man/man1" "${OUTPUT}/bash-completion/completions"
     "${OUTPUT}/zsh/vendor-completions" "${OUTPUT}/fish/vendor_completions.d")

execute_process(COMMAND "${QUARVEL}" __man "${OUTPUT}/man/man1"
                WORKING_DIRECTORY "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "quarvel __man failed: ${failed}")
endif()
# Installed man pages are compressed, without name or time stamp (gzip -n),
# so that two builds of one commit give the same files.
file(GLOB pages "${OUTPUT}/man/man1/*.1")
execute_process(COMMAND gzip -9n ${pages} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of the man pages failed: ${failed}")
endif()

foreach(shell_and_file IN ITEMS "bash|bash-completion/completions/quarvel"
                                "zsh|zsh/vendor-completions/_quarvel"
                                "fish|fish/vendor_completions.d/quarvel.fish")
  string(REPLACE "|" ";" parts "${shell_and_file}")
  list(GET parts 0 shell)
  list(GET parts 1 file)
  execute_process(COMMAND "${QUARVEL}" completion ${shell} WORKING_DIRECTORY "${OUTPUT}"
                  OUTPUT_FILE "${OUTPUT}/${file}" RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "quarvel completion ${shell} failed: ${failed}")
  endif()
endforeach()
