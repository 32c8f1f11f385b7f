/*
 * Decides whether other users could rename or replace a store through its folder's permissions,
 * and gives the reason as text, empty when there is none. The mode bits settle the plain cases. A
 * folder writable by its group needs the account list, read once per process from the system's
 * databases. That list also records whether the accounts come from local files alone, because a
 * group that looks private proves nothing when some accounts may not be listed.
 */
#include "registry/StoreFolder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zel {

bool LocalAccountSources(std::string_view nsswitch) {
    std::istringstream lines{std::string(nsswitch)};
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string database;
        if (!(words >> database) || database != "passwd:") continue;
        std::string source;
        bool inAction = false;
        while (words >> source) {
            // Actions such as [NOTFOUND=return] are no sources.
            if (inAction || source.front() == '[') {
                // An action may span words: "[!UNAVAIL=return SUCCESS=continue]" sets the flag at
                // its first word and clears it at the second, which ends in "]".
                inAction = source.back() != ']';
                continue;
            }
            if (source != "files" && source != "compat" && source != "systemd") return false;
        }
        return true;
    }
    // Text without a passwd line counts as local, and so does empty text.
    return true;
}

const AccountList& SystemAccounts() {
    static AccountList list;
    static std::once_flag once;
    // The walks below use one process-wide position, so a single thread makes them while others
    // wait. Accounts added later are not seen.
    std::call_once(once, [] {
        std::ifstream conf("/etc/nsswitch.conf");
        std::stringstream text;
        text << conf.rdbuf();
        list.local = LocalAccountSources(text.str());
        ::setpwent();
        while (const struct passwd* p = ::getpwent()) list.accounts.push_back({p->pw_name, p->pw_uid, p->pw_gid});
        ::endpwent();
        ::setgrent();
        while (const struct group* g = ::getgrent()) {
            GroupEntry entry{g->gr_name, g->gr_gid, {}};
            // Copied at once, since the next getgrent() may overwrite the entry.
            for (char** m = g->gr_mem; m != nullptr && *m != nullptr; ++m) entry.members.emplace_back(*m);
            list.groups.push_back(std::move(entry));
        }
        ::endgrent();
    });
    return list;
}

namespace {

// Whether the group `gid` can hold no one but the user: the user's private group (named after
// the user, the user's primary group), listing no other member, and the primary group of no
// other account.
bool PrivateGroup(gid_t gid, uid_t uid, const AccountList& list) {
    const auto user = std::find_if(list.accounts.begin(), list.accounts.end(),
                                   [uid](const AccountEntry& a) { return a.uid == uid; });
    const auto group = std::find_if(list.groups.begin(), list.groups.end(),
                                    [gid](const GroupEntry& g) { return g.gid == gid; });
    if (user == list.accounts.end() || group == list.groups.end()) return false;
    if (user->gid != gid || group->name != user->name) return false;
    for (const std::string& member : group->members)
        if (member != user->name) return false;
    // A group's member list usually omits accounts that have it as their primary group, so these
    // are searched too: uid 1001 with gid 1000 makes group 1000 shared.
    for (const AccountEntry& a : list.accounts)
        if (a.gid == gid && a.uid != uid) return false;
    return true;
}

}  // namespace

std::string StoreFolderProblem(const std::string& folder, const struct stat& st, uid_t uid,
                               const AccountList& accounts) {
    // Modes 0755 and 01777 pass here; 0775 and 0777 go on.
    if ((st.st_mode & S_ISVTX) != 0 || (st.st_mode & (S_IWOTH | S_IWGRP)) == 0) return {};
    const std::string others = "its folder " + folder +
                               " can be written by other users and has no sticky bit, so anyone could rename or "
                               "replace the store there";
    if ((st.st_mode & S_IWOTH) != 0 || !PrivateGroup(st.st_gid, uid, accounts)) return others;
    // The group looks private, but only by a list that may be incomplete.
    if (!accounts.local)
        return "its folder " + folder +
               " can be written by its group, whose members cannot all be known here (the accounts do not come "
               "from local files alone), and has no sticky bit, so they could rename or replace the store there; "
               "make it writable by its owner alone (chmod g-w " + folder + ")";
    return {};
}

}  // namespace zel
