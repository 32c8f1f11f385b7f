#pragma once
// Writing a file whole. The new bytes go to a temporary file beside the one they replace and
// take its name in one step once they are all on disk, so a failed write (a full disk, a
// killed program) never leaves a cut file under the name.
//
// What stands at the name decides what happens:
// - no file, or a regular file: replaced atomically. An existing file keeps all that decides
//   who may read or write it: the temporary is given its owner and group (fchown), then its
//   mode (fchmod, as chown clears set-id bits), then its POSIX access list and its `user.*`
//   attributes, before it is synced. The access list comes after fchown and fchmod, which
//   rewrite its mask; the new file's list is exactly the old one's (a list the folder's default
//   put on the temporary is removed when the old file had none). `security.*` and `trusted.*`
//   attributes (capabilities, integrity signatures, labels) belong to the old bytes or to the
//   system's policy and are never carried over. Where the list or an attribute cannot be
//   carried over (the system refuses it, or the file system has none), the old file is kept
//   and the save refused with that reason: a save never widens who may read or write.
//   The flags no dump, no access time and synchronous (chattr +d +A +S) are set on the new file
//   after the access list where the file system has them; one that the file system or the
//   writer's rights do not allow is dropped and the save goes on.
//   Where the writer may not give the owner (it is not root), the save goes on only when the
//   owner keeps every access it had (read and write): through the group the new file keeps
//   (the owner belongs to it by the system's account database, getgrouplist), the other bits,
//   or its own entry in the access list. An owner of uid 0 keeps every access whoever owns the
//   file. An owner the account database does not know (an id mapped from a network file
//   system, a removed user) keeps it only where it would whatever groups it has (the other
//   bits and every group entry give it, or its own entry does). Otherwise the save is refused
//   before anything is written, naming the owner (`OwnerLockedOut`; `ownerUnknown` for an owner
//   without an account); where the database reports it cannot be asked, with its error. A save
//   that goes on makes the new file the writer's
//   own: it keeps the old file's group only when the writer belongs to that group (else its
//   own group), the mode, list and attributes; the owner keeps its access but can no longer
//   change the file's mode or access list. A set-user-id or set-group-id bit is kept only with
//   the owner or group it belonged to.
// - a regular file whose owner may not write it (mode without u+w, the counterpart of the
//   read-only attribute): refused as read-only, whoever runs the writer, root too. A writer
//   that is not root is also refused a file it may not write itself (faccessat W_OK with
//   AT_EACCESS), as the shell's `>` would be (`ReadOnlyForUser`).
// - a file marked immutable or append-only (chattr +i, +a): refused naming the flag, also
//   where the flag was set while the new file was written (the rename is refused).
// - another user's file in a sticky folder (/tmp), written by a writer that is neither root
//   nor the folder's owner: refused naming the folder's rule, as the system lets only a file's
//   owner replace it there (`StickyFolder`).
// - a file with more than one name (hard links): the name written gets the new file; every
//   other name keeps the old file and its old bytes.
// - a symbolic link: it stays a link, and the regular file it leads to is replaced (a link
//   that leads nowhere gets its file made). A link in a sticky folder that everyone may write
//   (/tmp) is followed only when it is the writer's own or the folder owner's, as the
//   system's protected-links rule has it: another user's link there is refused.
// - a file another file system is mounted over (a bind mount): refused, as it cannot be
//   replaced.
// - anything else (a folder, a named pipe, a device, a socket) is refused with that file's
//   own reason and left as it is. Nothing is ever renamed over what is not a regular file.
// - a name of one of the program's open descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N, or a link to one): refused, as it is no file of the writer's own; and
//   another process's /proc/<pid>/fd/N is refused always.
// The exceptions are for a command-line output: a named pipe or a character device there is
// written as it stands, opened without blocking (a pipe that no program reads is refused at
// once) (`toPipeOrDevice`); and a descriptor that the program's caller handed it (open when
// the program started) is written through that descriptor itself, from where it stands (a
// script's "> file" keeps what came before, ">> log" appends), never reopened by its name
// (`toCallerDescriptor`). A descriptor the program opened itself (a store, a journal) stays
// refused. A write that a pipe cannot take yet waits in poll, never in a busy loop; a pipe
// whose reader has gone is a failed write (EPIPE), never the end of the program.
//
// The temporary is made, and takes the name, relative to the folder's descriptor, so a name
// as long as the system allows can be saved (the temporary's own full name may be longer).
// A folder the writer may not make files in is named as the cause.
//
// The check of what stands at the name and the step that gives the new file the name are
// not one: a named pipe, device, link or another file put at the name in between must not be
// replaced.
// - Where the name was free, the new file takes it only while it is still free (a no-replace
//   rename); when something took it meanwhile, even a regular file, the write is refused at
//   once (`Taken`, or what stands there when it is no regular file).
// - Where a file was checked, the new file takes the name by exchanging names with what stands
//   there (one step); what came out is looked at, and when it is not the regular file that was
//   checked the names are exchanged back and the write is refused; otherwise the old file, now
//   under the temporary's name, is removed at once. Should the exchange back fail, what came
//   out is given a name of its own beside the file (`<name>.kept`, `<name>.kept-2`, ...), never
//   left under a temporary's name, which the cleaner below may remove, and the refusal names
//   it. A writer killed between the two steps leaves what came out under a temporary's name:
//   the cleaner removes only regular files of the user there, so a named pipe, device or link
//   stays for the user to find.
// - File systems without the exchange keep the older road (look again, then rename).
// - File systems without the no-replace rename use a hard link; where that fails too (many
//   FUSE and object-store mounts have none), the name is reserved with an exclusive create
//   (O_CREAT|O_EXCL) once the temporary is complete and synced, checked to be still the
//   reservation made, and the temporary is renamed over it; every failure removes the
//   reservation. A writer killed between those two steps leaves an empty file at the name; on
//   a mount where an exclusive create is not atomic (some object-store mounts) the reservation
//   cannot guard the name. Nor can a node renamed onto the name between the check that the
//   reservation is still there and the rename over it be kept: that rename replaces it, and
//   without the exchange, the no-replace rename or hard links no rename can close that window.
//   The same holds on the older road for a file where a file was checked (look again, then
//   rename).
//
// Every write of these writers (and of `writeCounted`) can be made to fail for lack of space
// after a number of bytes, so each writer's full-disk road can be tested without filling a
// disk (setNoSpaceAfter). Only a build for the tests (ZEL_TEST_SWITCHES) also reads the
// switches below from the environment.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace zel::files {

enum class FileWrite {
    Written,   // the bytes are under the name
    NotAFile,  // a folder, a named pipe, a device or a socket stands at the name: never replaced
    NoReader,  // a named pipe that no program reads (a command-line output)
    Exists,    // something stands at the name and the writer must not replace it (noReplace)
    ReadOnly,  // a regular file whose owner may not write it: never replaced
    Descriptor,  // a name of an open descriptor that this writer may not write through
    Changed,   // the file was replaced by another while the new one was written: left as it is
    Taken,     // the name was free, and another file took it while the new one was written
    MountPoint,   // another file system is mounted over the name: it cannot be replaced
    ForeignLink,  // another user's link in a sticky folder everyone may write (/tmp): not followed
    AccessNotKept,  // the access list or a `user.*` attribute cannot be given to the new file
    FolderRefused,  // the folder does not let the writer make the temporary (`name`: the folder)
    NotGivenBack,   // what was put at the name meanwhile could not be given its name back: it
                    // stands beside it under `name`
    ReadOnlyForUser,  // a file this writer (not root) may not write itself: never replaced
    OwnerLockedOut,   // the new file, the writer's own, would take from the owner (`name`, its
                      // number) access it had: never replaced
    StickyFolder,     // a sticky folder lets only a file's owner (or its own) replace it
    Immutable,        // the file is marked immutable: never replaced
    AppendOnly,       // the file is marked append-only: never replaced
    Failed,    // the system refused a step (error: the errno, e.g. ENOSPC, EACCES, ELOOP)
};

struct FileWriteResult {
    FileWrite outcome = FileWrite::Written;
    // The errno that stands for the outcome: the system's for Failed, EISDIR for a folder and
    // EINVAL for another kind of node (NotAFile), ENXIO (NoReader), EEXIST (Exists), EACCES
    // (ReadOnly, ReadOnlyForUser, OwnerLockedOut), EINVAL (Descriptor), EAGAIN (Changed), EPERM
    // (StickyFolder, Immutable, AppendOnly).
    int error = 0;
    // The file type bits of what stands at the name (NotAFile).
    mode_t kind = 0;
    // Descriptor: the name is another process's open file (else one of this program's).
    bool otherProcess = false;
    // A name the reason speaks of: the folder (FolderRefused), the attribute (AccessNotKept),
    // where what came out was put (NotGivenBack), the owner's number (OwnerLockedOut).
    std::string name = std::string();
    // OwnerLockedOut: the owner has no account on this system, so what it may do is not known.
    bool ownerUnknown = false;

    bool ok() const { return outcome == FileWrite::Written; }
    // Why it could not be written, as the end of a sentence: "it is a named pipe, not a file",
    // "it is a named pipe that no program reads", "it is read-only", "it is an open file of
    // the program, not a file of its own", "its folder '/x' does not let this user make files
    // in it (Permission denied)", "it is read-only for this user", "No space left on device".
    std::string reason() const;
    // The whole message: "'<path>' cannot be written: <reason>."; for OwnerLockedOut "'<path>'
    // cannot be written by this user: it belongs to user 4242, who could no longer read or
    // write it; save it under another name." (an owner without an account: "... it belongs to
    // user 5000, which has no account here, so its access cannot be kept; save it under
    // another name.")
    std::string message(const std::string& path) const;

    static FileWriteResult failed(int error);
};

struct WriteOptions {
    // The mode a new file gets, less the umask. An existing file keeps its own.
    mode_t newFileMode = 0666;
    // An output that may be a pipe or a device (a command-line output, a print to a file): a
    // named pipe or a character device at the name (or where a link at the name leads) is
    // written as it stands instead of being refused.
    bool toPipeOrDevice = false;
    // A command-line output: a name of a descriptor the program's caller handed it (open when
    // the program started: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N or a link to
    // one) is written through that descriptor, from its offset, instead of being refused.
    bool toCallerDescriptor = false;
    // Anything at the name (a file, a link, anything) is refused as Exists instead of being
    // replaced; the new file takes the name only while it is free.
    bool noReplace = false;
    // Called once the bytes are complete on disk, just before the temporary takes the name:
    // what it throws removes the temporary, leaves the name as it was and goes on to the
    // caller (a download that learns at the last moment that the picture is not its own).
    std::function<void()> beforePlacing;
    // Names the temporary (a full name in the target's folder) instead of the writer's own
    // `.<name>.zel-...part`; called again while the name it gives is taken (a name in another
    // folder, or the target's own, fails with EINVAL). A writer with
    // names of its own (the picture loader's "QL" temporaries) gives them here.
    std::function<std::string(const std::string& target)> temporaryName;
};

// Writes `bytes` to `path` whole, as above.
FileWriteResult writeWholeFile(const std::string& path, std::string_view bytes, const WriteOptions& options = {});
FileWriteResult writeWholeFile(const std::string& path, std::span<const std::uint8_t> bytes,
                               const WriteOptions& options = {});

// The same for a writer that produces its bytes piece by piece (or seeks and reads back in
// between): open, write, then commit. A writer destroyed or abandoned before commit removes
// its temporary and leaves the name as it was.
class WholeFileWriter {
public:
    WholeFileWriter() = default;
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Looks at what stands at `path` and makes the temporary (or opens the pipe or device).
    FileWriteResult open(const std::string& path, const WriteOptions& options = {});
    // Writes all `size` bytes (repeating short writes) at the descriptor's position; a pipe
    // that cannot take them yet is waited for (poll).
    FileWriteResult write(const void* data, std::size_t size);
    // The descriptor being written: seeks and reads back are the caller's.
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // The temporary's name ("" when writing straight into a pipe or device).
    const std::string& temporaryPath() const { return temp_; }
    // Gives the temporary the replaced file's owner, group and mode, syncs and closes it, then
    // gives it the name.
    FileWriteResult commit();
    // For a caller that syncs and closes the descriptor itself: gives the temporary the
    // replaced file's owner, group, mode, access list and attributes and hands the descriptor
    // over (the writer forgets it) ...
    int releaseDescriptor();
    // ... having first asked, if it likes, whether that went well (the refusal that
    // commitClosed would give; the temporary stays until then).
    FileWriteResult attributesKept() const;
    // ... and then gives the closed temporary its name.
    FileWriteResult commitClosed();
    // Closes and removes the temporary; the name stays as it was. Never fails.
    void abandon() noexcept;

private:
    FileWriteResult place();
    FileWriteResult exchange(bool checked);
    FileWriteResult takeFreeName();
    FileWriteResult giveBack(const struct stat& out, bool looked);
    FileWriteResult placed();
    void adoptOwnerAndMode();
    FileWriteResult carryAttributes();
    void carryFlags();
    FileWriteResult ownerKeepsAccess();
    FileWriteResult renameRefused(int err);

    std::string path_;      // the name as given
    std::string target_;    // the name replaced: path_, or the file a link at path_ leads to
    std::string temp_;
    WriteOptions options_;
    mode_t mode_ = 0;       // what the new file gets
    uid_t owner_ = 0;       // the replaced file's owner and group
    gid_t group_ = 0;
    dev_t device_ = 0;      // and where it is
    ino_t inode_ = 0;
    unsigned flags_ = 0;    // and its file flags
    bool targetExisted_ = false;
    bool adopted_ = false;
    FileWriteResult modeError_ = {};  // what giving the owner, mode and attributes met
    int fd_ = -1;
    int folder_ = -1;       // the target's folder, which the temporary and the name are in
    std::string name_;      // the target's last part, and the temporary's
    std::string tempName_;
};

// What a whole-file write to `path` would replace, for a writer that makes and fills its
// temporary by its own means: the regular file at the name or where a link at it leads, or
// the name where a new file goes. Refused as the writers above refuse.
struct WriteTarget {
    std::string path;     // the name to give the new file
    bool exists = false;  // a regular file is there (its mode, owner and identity below)
    bool direct = false;  // a pipe or character device of a command-line output
    int descriptor = -1;  // direct: the caller's descriptor the name stands for (-1: none)
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned flags = 0;   // its file flags (FS_*_FL) as far as they could be read
};
FileWriteResult findWriteTarget(const std::string& path, const WriteOptions& options, WriteTarget& target);

// Whether the regular file at `path` (a link followed) is one this user may not write itself
// (faccessat W_OK with AT_EACCESS), which a writer that is not root refuses as
// `ReadOnlyForUser`: for the program's own question about a read-only file before it saves.
// False for root, for a file it may write and where there is no regular file.
bool isReadOnlyForThisUser(const std::string& path);

// One write(2) through the switch below: a short write when the budget ends inside `size`,
// -1 with ENOSPC once it is spent. For writers that keep their own descriptor.
ssize_t writeCounted(int fd, const void* data, std::size_t size);

// The tests' switch: every write through these writers in this process fails with ENOSPC
// once `bytes` in all have been written by them (counted from this call). In a build for the
// tests (ZEL_TEST_SWITCHES) the environment variable ZEL_FILES_NOSPACE_AFTER=<bytes> sets it
// when the process starts; a build for users never reads it.
void setNoSpaceAfter(std::uint64_t bytes);
// Writes succeed again as far as the disk allows.
void clearNoSpaceAfter();

// The tests' switch for a name swapped during a save: when a writer is about to give its new
// file the name (after it has looked at what stands there), the node at `node` (a named pipe,
// a device, a link the test made) is first renamed onto that name, as another program might
// do at that moment. Each write uses it once (it is gone after the rename); "" ends it. In a
// build for the tests (ZEL_TEST_SWITCHES) the environment variable
// ZEL_FILES_SWAP_BEFORE_PLACE=<path> sets it when the process starts; a build for users never
// reads it.
void setSwapBeforePlace(const std::string& node);

// The system calls that give a new file its name, replaceable by a test so that the roads of
// file systems without the newer renames run anywhere (a FUSE server without rename2 answers
// EINVAL to every flag; many mounts have no hard links), and the query of a file's flags, so
// that a file marked immutable or append-only is refused on every road without the right to
// mark one. An empty member is the system's call.
struct PlacingCalls {
    std::function<int(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)> renameat2;
    std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> linkat;
    std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> renameat;
    // The reservation of a free name: openat(folder, name, O_CREAT | O_EXCL | ...).
    std::function<int(int folder, const char* name)> reserve;
    // A file's flags (FS_IMMUTABLE_FL, FS_APPEND_FL, FS_NODUMP_FL, ...): 0 and `flags` set, or
    // an errno (the file system has none).
    std::function<int(const char* path, unsigned& flags)> flags;
};
// Installs `calls` for every writer of the process; nullptr gives back the system's.
void setPlacingCalls(const PlacingCalls* calls);

// Removes the temporaries of these writers in `folder` that are known to be abandoned: made
// by this user, by a writer on this machine whose process has ended (it was killed while it
// wrote) or whose boot has ended. Anything else in the folder, another program's download
// among it, is left alone. Returns how many it removed.
int removeAbandonedTemporaries(const std::string& folder);

// Whether `name` (a file name without folder) is a temporary of these writers.
bool isWholeFileTemporary(std::string_view name);

}  // namespace zel::files
