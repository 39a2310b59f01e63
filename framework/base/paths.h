// Path text helpers for the platform's separators. They work on text only and
// touch no file system.
#ifndef FRAMEWORK_BASE_PATHS_H_
#define FRAMEWORK_BASE_PATHS_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace vesk {

// True for the platform's separators: '/' on Linux, '/' and '\\' on Windows.
bool IsPathSeparator(char c);
// The separator JoinPath inserts: '/' on Linux, '\\' on Windows.
char PreferredSeparator();

// |a| and |b| joined by one separator; |b| alone when |a| is empty.
std::string JoinPath(std::string_view a, std::string_view b);

// The folder part of |path|: "." when it has no separator, the root when the
// only separator is the first character.
std::string DirName(std::string_view path);

// The last element of |path|, trailing separators ignored ("/a/b/" gives "b").
std::string BaseName(std::string_view path);

// The extension of the last element, with its dot, or "" ("a.tar.gz" -> ".gz";
// a leading dot alone, as in ".hidden", is no extension).
std::string Extension(std::string_view path);

// A path from UTF-8 text, and the UTF-8 text of a path. The narrow forms of
// std::filesystem::path are the ANSI code page on Windows, which turns every
// letter outside it (C:\Users\José, a CJK user name) into other letters or '?',
// so the program's UTF-8 paths cross into and out of std::filesystem only here.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The folder for temporary files: $TMPDIR on Linux, else /tmp; GetTempPathW on
// Windows.
std::string TempDirPath();

}  // namespace vesk

#endif  // FRAMEWORK_BASE_PATHS_H_
