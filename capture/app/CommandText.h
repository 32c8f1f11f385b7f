#pragma once
// Texts the capture document makes: default names of saved pictures and the argument vector
// of a post-processing command.

#include <string>
#include <vector>

namespace dravik {

// The default name of a save: the title the item was saved under; else the last saved name's
// stem and counter plus one ("pic5.jpg" -> "pic006"); else "S<month><day>000". The extension
// (".JPG") is appended.
std::string DefaultSaveName(const std::string& savedTitle, const std::string& lastSaved, const std::string& extension,
                            int month, int day);

// A command template and a file as the argument vector of the program to start: the template
// split into words at blanks (double quotes group and are dropped); the word holding "%s" gets
// the file in its place, without one the file is the last word. Two "%s", no program or "%s"
// in the program's place raise _w32_error 87.
std::vector<std::string> CommandArguments(const std::string& commandTemplate, const std::string& file);

}  // namespace dravik
