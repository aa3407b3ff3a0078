#pragma once

// Scratch directories, files read and written whole, and captured standard streams.

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its files.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::string string() const { return dir.string(); }

private:
    std::filesystem::path dir;
};

// Collects what is written to std::cerr or std::cout while it lives.
class CapturedStream
{
public:
    explicit CapturedStream(std::ostream& stream) : stream(stream), saved(stream.rdbuf(text.rdbuf())) {}
    ~CapturedStream() { stream.rdbuf(saved); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::string str() const { return text.str(); }

private:
    std::ostream& stream;
    std::ostringstream text;
    std::streambuf* saved;
};

std::string readFile(const std::filesystem::path& file);
// Replaces a file's content with `content`, byte for byte.
void writeFile(const std::filesystem::path& file, const std::string& content);
// Names of the files in a directory, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);
// The contents of every file in a directory, in name order.
std::string allFilesText(const std::filesystem::path& dir);
std::vector<std::string> splitLines(const std::string& text);

}  // namespace testing_support
