#pragma once

// A file that shows under its name only whole: it is written under a temporary name in
// its folder (".staged-<pid>-<n>.tmp", which no signal file name matches), synced, and
// renamed onto its name only when every write succeeded. A file that is not placed is
// removed with its temporary name.
//
//     StagedFile file(folder);
//     file.Stream() << text;
//     if (!file.Complete() || file.Place(target, StagedFile::Replace) != StagedFile::Placed)
//         ...  // nothing shows under `target`, nothing is left behind

#include <boost/filesystem/path.hpp>

#include <ostream>
#include <streambuf>

namespace Tesmora::Common {

class StagedFile : private std::streambuf
{
public:
    enum Placement { Placed, NameTaken, Failed };
    enum Existing { Replace, Keep };

    // Creates the temporary file in `folder` (the working directory when empty). When
    // that fails, the stream goes bad at its first write and Complete fails.
    explicit StagedFile(const boost::filesystem::path& folder);
    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // The content goes here; the stream goes bad at the first write that fails.
    std::ostream& Stream() { return m_stream; }
    // Writes what is buffered, syncs the file to disk and closes it; true when every
    // write, the sync and the close succeeded.
    bool Complete();
    // Gives the file the name `target`, once Complete succeeded. With Keep, a name that is
    // taken stays as it is and the answer is NameTaken, so that the caller may try another.
    Placement Place(const boost::filesystem::path& target, Existing existing);

private:
    int overflow(int c) override;
    int sync() override;
    bool WriteBuffered();

    boost::filesystem::path m_temporary;
    int m_fd = -1;
    bool m_complete = false;
    bool m_placed = false;
    char m_buffer[8192];
    std::ostream m_stream;
};

}  // namespace Tesmora::Common
