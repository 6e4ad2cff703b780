# Runs lupdate on the sources of each program (cmake -P, with LUPDATE and SOURCE_DIR):
#   MODE=update  refreshes resources/translations/<base>_fr.ts in place (the target
#                "translations"); a new text comes in unfinished, for a translator to fill,
#                and a text the sources no longer have is dropped (-no-obsolete), so that a
#                run on an unchanged tree changes nothing.
#   MODE=check   updates copies in WORK_DIR and fails, naming each text, when a tr() text of
#                the sources has no finished French translation.
# Texts looked up under a context lupdate cannot follow are listed in texts_in_context.h
# (kelnoinstall/shared) and yb_gTextsInContext.h (gui/core), so they stay finished.
foreach(var LUPDATE SOURCE_DIR MODE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "translations.cmake: ${var} is not set")
    endif()
endforeach()
if(MODE STREQUAL "check" AND NOT DEFINED WORK_DIR)
    message(FATAL_ERROR "translations.cmake: WORK_DIR is not set")
endif()

# Translation file and the source folder of its program.
set(programs ginstall kelnoinstall gui gui traymon kelnotraymon upgrade kelnoupdater)
list(LENGTH programs n)
math(EXPR last "${n} - 1")
set(missing 0)
foreach(i RANGE 0 ${last} 2)
    list(GET programs ${i} base)
    math(EXPR j "${i} + 1")
    list(GET programs ${j} folder)
    set(ts ${SOURCE_DIR}/resources/translations/${base}_fr.ts)
    if(MODE STREQUAL "check")
        file(MAKE_DIRECTORY ${WORK_DIR})
        file(COPY ${ts} DESTINATION ${WORK_DIR})
        set(ts ${WORK_DIR}/${base}_fr.ts)
    endif()
    execute_process(COMMAND ${LUPDATE} -silent -locations none -no-obsolete ${SOURCE_DIR}/${folder}
                            -ts ${ts}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "lupdate failed on ${folder} (${rc}): ${err}")
    endif()
    if(MODE STREQUAL "check")
        # lupdate writes <source> before <translation>: the last source seen is the text.
        file(STRINGS ${ts} lines REGEX "<name>|<source>|<translation")
        set(context "")
        set(text "")
        foreach(line IN LISTS lines)
            if(line MATCHES "<name>(.*)</name>")
                set(context "${CMAKE_MATCH_1}")
            elseif(line MATCHES "<source>(.*)</source>")
                set(text "${CMAKE_MATCH_1}")
            elseif(line MATCHES "type=\"unfinished\"")
                message(STATUS "${base}_fr.ts: no French for ${context} \"${text}\"")
                math(EXPR missing "${missing} + 1")
            endif()
        endforeach()
    endif()
endforeach()
if(missing GREATER 0)
    message(FATAL_ERROR "${missing} text(s) of the sources have no French translation: "
                        "run the target translations and translate them")
endif()
