/*
 * Checks ParseArguments in process, without starting the program. Two tables of argument lists are
 * parsed and judged by text: accepted lines must leave the error empty, refused ones must give one
 * exact message. Both tests turn the parsed options into a single line with Describe, so a mistake
 * in any field it renders shows as a differing string. On a refusal that line must be empty, which
 * ties the two results of a parse together: either an error or options, not both.
 */
#include "cli/arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace modal::cli {
namespace {

/// The options in one line, so that a table row states them at a glance and a failure shows
/// them whole.
std::string Describe(const Options& options) {
    // With nothing set the result is the empty string: the command starts the text and the later
    // parts add to it only when present. The refusal test relies on this to recognise untouched
    // options.
    std::string text = options.command;
    // Appends to the text by reference, so the order of the calls below fixes the order of the
    // line, whatever order the options were typed in: "--margins --json r.json" still reads
    // "json=r.json margins". An absent path adds nothing, while a present but empty one would show
    // as "csv=".
    const auto path = [&](const char* name, const std::optional<std::filesystem::path>& value) {
        if (value) {
            text += std::string(" ") + name + "=" + value->string();
        }
    };
    path("settings", options.settings);
    path("csv", options.csv);
    path("png", options.png);
    path("json", options.json);
    // The count is printed as a number, not as typed, so "0012" has to come out as 12.
    if (options.jobs) {
        text += " jobs=" + std::to_string(*options.jobs);
    }
    if (options.margins) {
        text += " margins";
    }
    // Key and value are joined here from two fields, so a row shows the key as normalised and the
    // value untouched: "ku= 2" becomes " set Ku= 2", with the blank kept.
    for (const SettingOverride& set : options.sets) {
        text += " set " + set.key + "=" + set.text;
    }
    // The brackets show where an argument begins and ends. An empty argument gives "[]", which
    // differs from having no argument at all.
    for (const std::string& argument : options.positional) {
        text += " [" + argument + "]";
    }
    return text;
}

TEST(ParseArgumentsTest, ReadsTheOptionsOfEachCommand) {
    struct Case {
        std::vector<std::string> arguments;
        const char* options;
    };

    // The job counts 1 and 1024 are both ends of the accepted range; their neighbours 0 and 1025
    // stand in the table of refusals. A row that changes the limits has to change in both tables.
    const Case cases[] = {
        {{"sweep"}, "sweep"},
        {{"sweep", "--settings", "s.txt", "--csv", "p.csv", "--png", "c.png", "--json", "r.json",
          "--jobs", "4"},
         "sweep settings=s.txt csv=p.csv png=c.png json=r.json jobs=4"},
        {{"sweep", "--jobs", "1"}, "sweep jobs=1"},
        {{"sweep", "--margins", "--json", "r.json"}, "sweep json=r.json margins"},
        {{"sweep", "--jobs", "1024"}, "sweep jobs=1024"},
        {{"sweep", "--jobs", "0012"}, "sweep jobs=12"},
        {{"params", "2"}, "params [2]"},
        {{"params", "--settings", "s.txt", "--json", "r.json", "6,5"},
         "params settings=s.txt json=r.json [6,5]"},
        // A typed degree of stability may start with a minus sign, or be empty.
        {{"params", "-2"}, "params [-2]"},
        {{"params", "-h"}, "params [-h]"},
        {{"params", ""}, "params []"},
        {{"run", "5", "--csv", "r.csv"}, "run csv=r.csv [5]"},
        {{"run", "--png", "r.png", "--json", "r.json", "5"}, "run png=r.png json=r.json [5]"},
        // After "--" nothing is an option.
        {{"run", "--", "--csv"}, "run [--csv]"},
        {{"run", "--csv", "r.csv", "--", "-5"}, "run csv=r.csv [-5]"},
        {{"sweep", "--settings", "a=b.txt"}, "sweep settings=a=b.txt"},
        // A file whose name starts with a minus sign is written as ./-name.
        {{"run", "--csv", "./--png", "5"}, "run csv=./--png [5]"},
        {{"sweep", "--json", "./-"}, "sweep json=./-"},
        // A key in the file's spelling, whatever its case and blanks; the value as given.
        {{"sweep", "--set", " PART\t=1", "--set", "ku= 2", "--set", "u0="},
         "sweep set part=1 set Ku= 2 set u0="},
    };
    for (const Case& c : cases) {
        // The rows share one loop body, so the trace prints the arguments of the row that failed.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ParsedArguments parsed = ParseArguments(c.arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(Describe(parsed.options), c.options);
    }
}

TEST(ParseArgumentsTest, NamesTheMistakeOfACommandLineItRefuses) {
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };

    // Several rows fix which mistake wins. A first argument that is no command is reported before
    // any option is considered, hence '--help' as an unknown command. 4294967297 is 2^32 + 1: cut
    // to 32 bits it would become 1 and pass as a valid count. A known option written with "=" gets
    // advice on the right form, an unknown one is quoted whole.
    const Case cases[] = {
        {{}, "no command given"},
        {{"draw"}, "unknown command 'draw' (sweep, map, params or run)"},
        {{"--help", "sweep"}, "unknown command '--help' (sweep, map, params or run)"},
        {{"Sweep"}, "unknown command 'Sweep' (sweep, map, params or run)"},
        {{"params"}, "params needs the degree of stability to calculate"},
        {{"params", "1", "2"}, "params takes one degree of stability, not 2"},
        {{"run"}, "run needs the degree of stability to calculate"},
        {{"run", "1", "2", "3"}, "run takes one degree of stability, not 3"},
        {{"sweep", "extra"}, "sweep takes no argument 'extra'"},
        {{"sweep", "--", "--csv"}, "sweep takes no argument '--csv'"},
        {{"params", "--csv", "p.csv", "1"}, "--csv belongs to sweep, map and run, not to params"},
        {{"params", "--png", "c.png", "1"}, "--png belongs to sweep, map and run, not to params"},
        {{"params", "--jobs", "2", "1"}, "--jobs belongs to sweep and map, not to params"},
        {{"run", "--jobs", "2", "1"}, "--jobs belongs to sweep and map, not to run"},
        {{"sweep", "--settings"}, "--settings needs a value"},
        {{"run", "1", "--json"}, "--json needs a value"},
        {{"sweep", "--settings", "a.txt", "--settings", "b.txt"}, "--settings given twice"},
        {{"run", "--png", "a.png", "--png", "b.png", "1"}, "--png given twice"},
        {{"sweep", "--jobs", "2", "--jobs", "2"}, "--jobs given twice"},
        {{"sweep", "--margins", "--margins"}, "--margins given twice"},
        {{"sweep", "--margins=yes"}, "--margins takes no value"},
        {{"run", "--margins", "1"}, "--margins belongs to sweep and map, not to run"},
        {{"sweep", "--colour", "red"}, "unknown option '--colour'"},
        {{"sweep", "--help"}, "unknown option '--help'"},
        {{"sweep", "--colour=red"}, "unknown option '--colour=red'"},
        {{"sweep", "--settings=a.txt"},
         "--settings takes its value as the next argument: --settings a.txt"},
        {{"sweep", "--jobs=4"}, "--jobs takes its value as the next argument: --jobs 4"},
        {{"sweep", "--jobs"}, "--jobs needs a value"},
        {{"sweep", "--jobs", "0"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
        {{"sweep", "--jobs", "1025"}, "--jobs takes a whole number from 1 to 1024, not '1025'"},
        {{"sweep", "--jobs", "-1"}, "--jobs takes a whole number from 1 to 1024, not '-1'"},
        {{"sweep", "--jobs", "+2"}, "--jobs takes a whole number from 1 to 1024, not '+2'"},
        {{"sweep", "--jobs", " 2"}, "--jobs takes a whole number from 1 to 1024, not ' 2'"},
        {{"sweep", "--jobs", "2 "}, "--jobs takes a whole number from 1 to 1024, not '2 '"},
        {{"sweep", "--jobs", "2.5"}, "--jobs takes a whole number from 1 to 1024, not '2.5'"},
        {{"sweep", "--jobs", ""}, "--jobs takes a whole number from 1 to 1024, not ''"},
        {{"sweep", "--jobs", "4294967297"},
         "--jobs takes a whole number from 1 to 1024, not '4294967297'"},
        // An option's value left out: the next option is no file name.
        {{"run", "--csv", "--png", "5"},
         "--csv needs a file name, not '--png' (a file of that name is ./--png)"},
        {{"sweep", "--json", "-"},
         "--json needs a file name, not '-' (a file of that name is ./-)"},
        {{"sweep", "--settings", "--csv", "out.csv"},
         "--settings needs a file name, not '--csv' (a file of that name is ./--csv)"},
        {{"run", "--png", "-5"}, "--png needs a file name, not '-5' (a file of that name is ./-5)"},
        // The degree of stability taken for a file.
        {{"run", "--json", "5"},
         "run needs the degree of stability to calculate (--json took '5' as its file)"},
        {{"params", "--settings", "s.txt", "--json", "2"},
         "params needs the degree of stability to calculate (--json took '2' as its file)"},
        // What the user typed is shown, its control characters escaped.
        {{"sweep", "--col\x1b[2Jour"}, "unknown option '--col\\x1B[2Jour'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ParsedArguments parsed = ParseArguments(c.arguments);
        // The message is compared whole, including the quoted argument, so a change of wording in
        // the parser has to be repeated in the table.
        EXPECT_EQ(parsed.error, c.error);
        // Nothing half read reaches a caller that ignores the error.
        EXPECT_EQ(Describe(parsed.options), "");
    }
}

}  // namespace
}  // namespace modal::cli
