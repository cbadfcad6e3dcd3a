#pragma once
// Whole-file reading and writing for the build-time tools, and the quoted texts their list files use.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/String.h"

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The lines of a UTF-8 text file without their line ends; a line's number is its index + 1.
std::vector<std::string> ReadTextLines(const std::filesystem::path& path);

// A text in double quotes with the escapes \n, \t, \", \\ (the rest of the line must be blank), or
// a bare text with the surrounding blanks removed. Raises Exception for a malformed quote.
String ParseTextValue(const std::string& text);

// The line split at blanks into at most maxFields fields; the last takes the rest of the line.
std::vector<std::string> SplitFields(const std::string& line, std::size_t maxFields);

// True for blank lines and comments ("#" first).
bool IsIgnoredLine(const std::string& line);
