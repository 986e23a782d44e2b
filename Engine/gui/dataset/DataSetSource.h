// The readable source form of a data set, from which the demo-content tool builds
// "FrontEnd2\FrontEnd.ds". One statement per line; '#' starts a comment line.
//
//   header <table> <row> <column> [flag]     default reference and header flag of the file
//   table <id> [name]                        following rows go to this table; a repeated id adds rows
//   cond <text>                              a condition text of the current table
//   row <id> | <cell 0> | <cell 1> ...       a row of the current table, cells by column
//   cell <row> <column> | <value>            one cell of the current table (the row grows as needed)
//   text <id> | <German> | <English> | <French>
//                                            language text <id>: table 0, rows 2, 3 and 4, column <id>;
//                                            row 1 gets "[<id>]", which expands to the current language
//
// Cell values: "quoted" is a text (escapes \" \\ \n); a bare integer an int cell, a bare number with
// '.' or an exponent a float cell, anything else (trimmed) a text. Values of `text` lines are always
// texts. Sources are UTF-8; texts are stored in Windows-1252, the encoding the menus draw.
#pragma once

#include <string>

#include "gui/dataset/NDDataSet.h"

namespace TFC {

// Adds the statements of `source` to `out`. On a fault returns false with `error` naming the line.
bool ParseDataSetSource(const std::string& source, CF_NDDataSet& out, std::string& error);

// UTF-8 to Windows-1252; false when a character has no Windows-1252 form or the UTF-8 is broken.
bool Utf8ToWindows1252(const std::string& in, std::string& out);

}  // namespace TFC
