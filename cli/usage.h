/*
 * Supplies the command line's fixed texts and its nonzero exit statuses as compile-time constants,
 * so nothing has to be initialised or called in order before they are used. The long texts are
 * adjacent string literals that the compiler joins, each line carrying its own newline. The
 * synopsis and the help body are separate strings, so the synopsis can be shown alone or with the
 * body after it. No option is parsed here: a changed option, default or status has to be carried
 * into these texts by hand.
 */
#pragma once

// The command line's usage and help, in one place: every message that shows them takes them
// from here.

#ifndef MODAL_VERSION
#    define MODAL_VERSION "unknown"
#endif

namespace modal::cli {

/// The name every message of the program starts with.
inline constexpr const char* kProgram = "modal-synth-cli";

// The command was understood but could not be completed, for example when an output file cannot be
// written. The help body spells this number out in its exit status list, so the two must change
// together.
inline constexpr int kExitFailure = 1;
// Kept apart from 1 so that a script can tell a wrong command line from a failed run. An output
// that would overwrite the settings counts here too, while one that cannot be written gives 1.
inline constexpr int kExitUsage = 2;

// Continuation lines are padded to column 30, where the first option of each command starts: 7 for
// "usage: ", 15 for the program's name, 1 space and 7 for the padded command. The --margins option
// appears only in the help body.
inline constexpr const char* kUsage =
    "usage: modal-synth-cli sweep  [--settings FILE] [--set KEY=VALUE]...\n"
    "                              [--csv FILE] [--png FILE] [--json FILE] [--jobs N]\n"
    "       modal-synth-cli map    --over KEY=FROM:TO:STEP [--settings FILE]\n"
    "                              [--set KEY=VALUE]... [--csv FILE] [--png FILE]\n"
    "                              [--json FILE] [--jobs N]\n"
    "       modal-synth-cli params [--settings FILE] [--set KEY=VALUE]... [--json FILE] ALFA\n"
    "       modal-synth-cli run    [--settings FILE] [--set KEY=VALUE]...\n"
    "                              [--csv FILE] [--png FILE] [--json FILE]\n"
    "                              [--bode FILE] ALFA\n"
    "       modal-synth-cli --help | --version\n";

// MODAL_VERSION is joined as a literal, so a build that defines it must include the quotes;
// without a definition the line reads "modal-synth-cli unknown". The name is written out because
// kProgram, a pointer, cannot take part in literal joining.
inline constexpr const char* kVersion = "modal-synth-cli " MODAL_VERSION "\n";

/// Everything after the usage lines of --help.
inline constexpr const char* kHelpBody =
    "\n"
    "The modal synthesis of a sampled controller for a third-order plant, without the window.\n"
    "\n"
    "Commands:\n"
    "  sweep   sweep alfa over the settings' range, print the report and the optimum\n"
    "  map     sweep alfa once per value of another setting (--over KEY=FROM:TO:STEP, TO\n"
    "          included within half a step): a line per row with its optimum\n"
    "  params  print Ke, b2 and b1 for the degree of stability ALFA\n"
    "  run     simulate the step response for ALFA and print how the run went\n"
    "\n"
    "Options:\n"
    "  --settings FILE  the settings file; by default modal-synth.txt beside this program\n"
    "  --set KEY=VALUE  use VALUE for the settings file's KEY (x1, part, alfa2, ...), read as\n"
    "                   the file's text is; may be repeated, the last of a key wins\n"
    "  --csv FILE       sweep: a row per alfa (alfa,e,umax,u0); map: the same with KEY first\n"
    "                   and rho last;\n"
    "                   run: a row per integration step (t,x,x_d,x_dd,u,s)\n"
    "  --png FILE       sweep: the chart as the window draws it; run: x(t) and u(t);\n"
    "                   map: e over alfa and KEY, with the stability boundary and the optima\n"
    "  --bode FILE      run: the open loop's Bode plot, its margins marked, as PNG\n"
    "  --json FILE      everything the command found, every number as its stored float;\n"
    "                   written even when a fault ends the command\n"
    "  --margins        sweep, map: accepted for earlier scripts; every point's stability\n"
    "                   margins are always in --json (and map's --csv)\n"
    "\n"
    "ALFA is read with the decimal separator of the locale (6,5 under LC_ALL=ru_RU.UTF-8).\n"
    "Standard output gets the lines the window's log would show; on a terminal, standard\n"
    "error shows the progress of a sweep that takes more than half a second.\n"
    "\n"
    "Examples:\n"
    "  modal-synth-cli sweep --settings modal-synth.txt --csv points.csv --json sweep.json\n"
    "  modal-synth-cli map --over part=0.01:0.1:0.01 --json map.json --png map.png\n"
    "  modal-synth-cli params 6.5\n"
    "  modal-synth-cli run --csv response.csv --json response.json 5\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  an arithmetic fault (the error box's text on standard error), settings that were\n"
    "     refused, an ALFA that is not a number, a map whose every row failed, or an output\n"
    "     file or standard output that could not be written\n"
    "  2  a usage error, or an output that would overwrite the settings or another output\n";

}  // namespace modal::cli
