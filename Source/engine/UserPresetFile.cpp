#include "engine/UserPresetFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An exclusive lock on the user preset folder, shared by every instance of the program.  Waits up
// to two seconds for another instance to finish its write.
class FolderLock
{
public:
    explicit FolderLock(const juce::File& folder)
    {
        fd = open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Asked often, so that the lock is ours soon after another writer lets it go.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;)
        {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= giveUp)
                return;
            juce::Thread::sleep(1);
        }
    }

    ~FolderLock()
    {
        if (fd >= 0)
            close(fd); // releases the lock
    }

    bool isLocked() const { return locked; }

private:
    int fd = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE(FolderLock)
};

bool isReadOnly(const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};
    if (stat(path.toRawUTF8(), &info) != 0)
        return false;
    // The permission bits count also for a user whom the system would let write.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.toRawUTF8(), W_OK) != 0;
}

enum class Creation
{
    created,
    taken,
    failed
};

// Writes the block to a sibling temporary file and gives it the target's name only where no entry
// of that name exists.
Creation createWithoutReplacing(const juce::MemoryBlock& block, const juce::File& target)
{
    juce::TemporaryFile temporary(target);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || (block.getSize() > 0 && !out.write(block.getData(), block.getSize())))
            return Creation::failed;
        out.flush();
        if (out.getStatus().failed())
            return Creation::failed;
    }
    const auto from = temporary.getFile().getFullPathName();
    const auto to = target.getFullPathName();
    if (renameat2(AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return Creation::created;
    if (errno == EEXIST)
        return Creation::taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Creation::failed;
    // A file system without that kind of rename: a second link, which also fails where the name
    // exists; the temporary name goes with the temporary file.
    if (link(from.toRawUTF8(), to.toRawUTF8()) == 0)
        return Creation::created;
    return errno == EEXIST ? Creation::taken : Creation::failed;
}
} // namespace

UserPresetFile readUserPresetFile(int index)
{
    UserPresetFile held;
    const auto file = getUserPresetFile("user", index);
    held.read = readRegularFile(file, maxPresetFileSize, held.bytes);
    if (held.read == FileReadResult::read)
        held.kind = kindOfPreset(static_cast<const char*>(held.bytes.getData()), (int)held.bytes.getSize(),
                                 held.name, held.category);
    held.readOnly = held.read != FileReadResult::missing && isReadOnly(file);
    return held;
}

UserPresetWrite replaceUserPresetFile(int index, const juce::MemoryBlock& block,
                                      const std::function<bool(const UserPresetFile&)>& accept,
                                      UserPresetFile* held)
{
    const FolderLock lock(getUserPresetFolder());
    if (!lock.isLocked())
        return UserPresetWrite::failed;
    UserPresetFile now = readUserPresetFile(index);
    const bool accepted = accept(now);
    const bool readOnly = now.readOnly;
    // Moved, not copied: copying an empty block is undefined in the framework.
    if (held != nullptr)
        *held = std::move(now);
    if (!accepted)
        return UserPresetWrite::refused;
    if (readOnly)
        return UserPresetWrite::readOnly;
    return writeMemoryBlockToFile(block, getUserPresetFile("user", index)) ? UserPresetWrite::written
                                                                           : UserPresetWrite::failed;
}

int writeNewUserPresetFile(const juce::MemoryBlock& block)
{
    const FolderLock lock(getUserPresetFolder());
    if (!lock.isLocked())
        return -1;
    const auto taken = listUserPresetNumbers();
    for (int index = 0; index < std::numeric_limits<int>::max(); ++index)
    {
        if (std::binary_search(taken.begin(), taken.end(), index))
        {
            const UserPresetFile now = readUserPresetFile(index);
            if (now.kind == ScannedPreset::Kind::deleted && !now.readOnly)
                return writeMemoryBlockToFile(block, getUserPresetFile("user", index)) ? index : -1;
            if (now.read != FileReadResult::missing)
                continue;
            // gone since the folder was listed: free
        }
        const auto creation = createWithoutReplacing(block, getUserPresetFile("user", index));
        if (creation == Creation::created)
            return index;
        if (creation == Creation::failed)
            return -1;
        // it appeared meanwhile: the next number
    }
    return -1;
}
