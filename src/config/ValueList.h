#pragma once

#include <filesystem>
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
// Encoding: the list is read as UTF-8, or as Windows-1252 when it is not valid
// UTF-8 (TextDecoding.h); the assignment file is written in the list's
// encoding. A UTF-16 list is refused with a message.
//
// Assignment file: the last value, without a line end. Only its first line is
// taken (so a line end added by an editor does no harm); a missing or
// unreadable file holds nothing. It is replaced through a temporary file and
// a rename, so a crash never loses which value was given out last. Its permission bits are
// never wider than the list's, so a list readable by its owner alone does not
// leak through its assignment file.
// "<list>.asg"
std::string AssignmentFileName(const std::string& listFileName);

// The value after the one given out last (the first when none was, or when the
// last one is no longer in the list), recorded in the assignment file. When
// the list cannot be opened, or the last one given out was its final value,
// tells the operator so and returns "" without touching the assignment file.
// `listFileName` is a full name, shown in the messages as it is.
std::string TakeNextValueFromList(const std::string& listFileName, Prompter& prompter);

// Whether the list `name` (as written after "file@") lies in `folder` or below
// it, links resolved: a ".." that climbs out, an absolute name elsewhere, or a
// link that points outside does not. A list from a bundle of files is read only from the
// bundle, so that a file from someone else cannot read, send and copy any
// file the operator can read.
bool IsListInFolder(const std::string& name, const std::filesystem::path& folder);

}  // namespace ostrel
