# Run by cmake --install: writes the menu entry with the installed program's full path in Exec,
# so the menu starts it whether or not <prefix>/bin is on PATH. Set before this runs:
# TAVO_ENTRY_SOURCE (the entry), TAVO_ENTRY_STAGE (a folder of the build tree), TAVO_ENTRY_BINDIR
# and TAVO_ENTRY_DATADIR (as GNUInstallDirs gives them: relative to the prefix, or absolute).
foreach(dir TAVO_ENTRY_BINDIR TAVO_ENTRY_DATADIR)
    if(NOT IS_ABSOLUTE "${${dir}}")
        set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
    endif()
endforeach()
set(program "${TAVO_ENTRY_BINDIR}/tavo-midi-editor")
# An argument of Exec with a reserved character is quoted, with " ` $ \ escaped inside; the value
# then escapes its backslashes once more, and a % is written %%.
set(argument "${program}")
if(argument MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    string(REPLACE "`" "\\`" argument "${argument}")
    string(REPLACE "$" "\\$" argument "${argument}")
    set(argument "\"${argument}\"")
endif()
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
file(READ "${TAVO_ENTRY_SOURCE}" entry)
string(REPLACE "\nExec=tavo-midi-editor " "\nExec=${argument} " entry "${entry}")
file(WRITE "${TAVO_ENTRY_STAGE}/tavo-midi-editor.desktop" "${entry}")
file(INSTALL DESTINATION "${TAVO_ENTRY_DATADIR}/applications" TYPE FILE
     FILES "${TAVO_ENTRY_STAGE}/tavo-midi-editor.desktop")
