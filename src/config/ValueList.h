#pragma once

#include <string>

namespace ostrel {

class Prompter;

// Value lists give out one value per use, in order: a text file with one value
// per line, and beside it an assignment file (the list's name with ".asg"
// appended) that remembers the value given out last.
//
// List file: spaces (only the space character; tabs stay) at both ends of a
// line are not part of the value, and lines left empty are skipped. LF and
// CR LF line ends are read alike, and a UTF-8 byte-order mark at the start is
// not part of the first value. Values are compared exactly, case included.
//
// Assignment file: the last value, without a line end. Only its first line is
// taken (so a line end added by an editor does no harm); a missing or
// unreadable file holds nothing. It is replaced through a temporary file and
// a rename, so a crash never loses which value was given out last.

// "<list>.asg"
std::string AssignmentFileName(const std::string& listFileName);

// The value after the one given out last (the first when none was, or when the
// last one is no longer in the list), recorded in the assignment file. When
// the list cannot be opened, or the last one given out was its final value,
// tells the operator so and returns "" without touching the assignment file.
// `listFileName` is a full name, shown in the messages as it is.
std::string TakeNextValueFromList(const std::string& listFileName, Prompter& prompter);

}  // namespace ostrel
