#include "engine/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileKind kindOfFile(const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return FileKind::missing;
    struct stat info = {};
    if (stat(path.toRawUTF8(), &info) == 0)
        return S_ISREG(info.st_mode) ? FileKind::regular : FileKind::other;
    // Nothing reached through the name: it still names something when the entry itself exists (a
    // link to nothing, a loop of links).  Any other failure counts as missing, so that a scan of
    // numbered files always ends.
    return lstat(path.toRawUTF8(), &info) == 0 ? FileKind::other : FileKind::missing;
}

FileReadResult readRegularFile(const juce::File& file, juce::int64 maxSize, juce::MemoryBlock& bytes)
{
    bytes.reset();
    const FileKind kind = kindOfFile(file);
    if (kind != FileKind::regular)
        return kind == FileKind::missing ? FileReadResult::missing : FileReadResult::unreadable;

    // Without blocking: the entry may have been swapped for a FIFO since it was looked at.
    const int fd = open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileReadResult::missing : FileReadResult::unreadable;

    FileReadResult result = FileReadResult::unreadable;
    struct stat info = {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 && info.st_size <= maxSize)
    {
        const auto length = (size_t)info.st_size;
        bytes.setSize(length);
        size_t got = 0;
        while (got < length)
        {
            const auto n = read(fd, static_cast<char*>(bytes.getData()) + got, length - got);
            if (n > 0)
                got += (size_t)n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // an error, or the end came early: the file was cut short
        }
        if (got == length)
            result = FileReadResult::read;
    }
    close(fd);
    if (result != FileReadResult::read)
        bytes.reset();
    return result;
}
