// Who may write the folder of a settings store. Anyone who may write the folder can rename the
// store or its journals and put files of their own in their place, unless the folder is
// sticky (as /tmp): then only a file's owner may rename or remove it. A store is kept only in a
// folder that no one else may write that way.
//
// A group's write bit lets in every member of the group: those the group lists, and every
// account whose primary group it is. A folder writable through the user's own private group
// (named after the user, no other member, as systems with a group per user make it under
// umask 002) is the user's own. The accounts are known whole only where they come from local
// files alone (the passwd line of nsswitch.conf names only files, compat or systemd); where
// they come from elsewhere too (a directory service, often without enumeration), a folder its
// group may write counts as others', and the refusal names the remedy (chmod g-w).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace zel {

struct AccountEntry {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;  // the primary group
};

struct GroupEntry {
    std::string name;
    gid_t gid = 0;
    std::vector<std::string> members;  // the members the group lists
};

struct AccountList {
    // The accounts come from local files alone, so `accounts` holds every one there is.
    bool local = true;
    std::vector<AccountEntry> accounts;
    std::vector<GroupEntry> groups;
};

// Whether the passwd line of an nsswitch.conf text names local sources alone (files, compat,
// systemd). A text without a passwd line, or none, means files.
bool LocalAccountSources(std::string_view nsswitch);

// This system's accounts and groups (with /etc/nsswitch.conf telling whether they are whole),
// read once per run.
const AccountList& SystemAccounts();

// Why the store of the user `uid` may not be kept in the folder `folder` (its status `st`):
// empty where only the user may rename or replace files in it, else the refusal's reason.
std::string StoreFolderProblem(const std::string& folder, const struct stat& st, uid_t uid,
                               const AccountList& accounts);

}  // namespace zel
