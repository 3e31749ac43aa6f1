#pragma once

#include <QString>

// The programs that come with Quillory (the MCP bridge, the script helper), found from where the
// running program stands, so a build folder and an installation under any prefix both work.
namespace CompanionProgram {

// `name` beside the program in `programFolder` (the build folder; the installed bin/), else in
// the installed layout's "../libexec/quillory/". Neither there: the path beside the program.
QString pathIn(const QString& programFolder, const QString& name);
// The same from the running program's own folder.
QString path(const QString& name);

}  // namespace CompanionProgram
