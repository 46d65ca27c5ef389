# Writes OUT, a header defining QUILLMERE_COMMIT: COMMIT when given (a build
# from an exported tree, which has no git history), else the checkout's HEAD
# with "-modified" when tracked files differ from it. The header is replaced
# only when its text changes, so that an unchanged commit rebuilds nothing.
# Run at every build: cmake -DSOURCE=DIR -DOUT=FILE [-DCOMMIT=ID] -P Commit.cmake
if(NOT COMMIT)
    execute_process(COMMAND git -C "${SOURCE}" rev-parse --verify HEAD
        OUTPUT_VARIABLE COMMIT RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(failed OR NOT COMMIT)
        set(COMMIT unknown)
    else()
        execute_process(COMMAND git -C "${SOURCE}" status --porcelain --untracked-files=no
            OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
        if(failed OR NOT changes STREQUAL "")
            string(APPEND COMMIT -modified)
        endif()
    endif()
endif()
file(WRITE "${OUT}.new" "#define QUILLMERE_COMMIT \"${COMMIT}\"\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
