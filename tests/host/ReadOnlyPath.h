#pragma once

// A file or folder that this process cannot write, root included, for as long as the object
// lives. Permission bits do not stop root, so for root the file system's immutable flag does (as
// `chattr +i`); both are put back at the end. `holds` checks that a write there really fails.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hosttest
{

class ReadOnlyPath
{
public:
    explicit ReadOnlyPath (const juce::File& fileOrFolder)
        : path (fileOrFolder)
    {
        struct stat info {};

        if (::stat (raw(), &info) != 0)
            return;

        originalMode = info.st_mode & 07777;
        ::chmod (raw(), originalMode & ~(mode_t) (S_IWUSR | S_IWGRP | S_IWOTH));

        if (::geteuid() == 0)
            immutable = setImmutable (true);

        probe();
    }

    ~ReadOnlyPath()
    {
        if (immutable)
            setImmutable (false);

        if (originalMode != 0)
            ::chmod (raw(), originalMode);
    }

    /** True when a write there fails now: a new file in the folder, or opening the file to write. */
    bool holds() const noexcept { return refusal != 0; }

    /** The system's text for the refusal, e.g. "Permission denied" or "Operation not permitted". */
    juce::String reason() const { return juce::String (std::strerror (refusal)); }

    juce::String whyNot() const
    {
        return "cannot make " + path.getFullPathName() + " read-only for this process"
               + (::geteuid() == 0 ? " (root: its file system takes no immutable flag)" : "");
    }

private:
    const char* raw() const { return path.getFullPathName().toRawUTF8(); }

    bool setImmutable (bool on)
    {
        const int descriptor = ::open (raw(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        int flags = 0;
        bool done = ::ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0;

        if (done)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }

        ::close (descriptor);
        return done;
    }

    void probe()
    {
        if (path.isDirectory())
        {
            const auto file = path.getChildFile ("write-probe");
            const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

            if (descriptor >= 0)
            {
                ::close (descriptor);
                ::unlink (file.getFullPathName().toRawUTF8());
                return;
            }
        }
        else
        {
            // The framework replaces a file through its folder, which only the immutable flag stops.
            const int descriptor = ::open (raw(), O_WRONLY | O_CLOEXEC);

            if (descriptor >= 0 || ! immutable)
            {
                if (descriptor >= 0)
                    ::close (descriptor);

                return;
            }
        }

        refusal = errno;
    }

    const juce::File path;
    mode_t originalMode = 0;
    bool immutable = false;
    int refusal = 0;
};

//==============================================================================
/** A file or folder with other permission bits, and another owner when one is given, for as
    long as the object lives: what a user or administrator does with chmod and chown. Unlike
    `ReadOnlyPath` this leaves the file system's flags alone, so root is stopped only where the
    program itself honours the bits. */
class ScopedPermissions
{
public:
    ScopedPermissions (const juce::File& fileOrFolder, mode_t mode, uid_t owner = (uid_t) -1, gid_t group = (gid_t) -1)
        : path (fileOrFolder)
    {
        struct stat info {};

        if (::stat (raw(), &info) != 0)
            return;

        original = info;
        known = true;
        done = (owner == (uid_t) -1 && group == (gid_t) -1) || ::chown (raw(), owner, group) == 0;
        done = ::chmod (raw(), mode) == 0 && done;
    }

    ~ScopedPermissions()
    {
        if (known)
        {
            ::chown (raw(), original.st_uid, original.st_gid);
            ::chmod (raw(), original.st_mode & 07777);
        }
    }

    /** True when the bits (and the owner) were changed. */
    bool holds() const noexcept { return done; }

private:
    const char* raw() const { return path.getFullPathName().toRawUTF8(); }

    const juce::File path;
    struct stat original {};
    bool known = false, done = false;
};

} // namespace hosttest
