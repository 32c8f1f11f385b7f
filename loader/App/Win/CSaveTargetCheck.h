#pragma once

#include <functional>
#include <optional>
#include <string>

// Settles the file a picture is written under, just before it is written, for the commands
// that save several pictures into a folder (download all, save the selected pictures). The
// name is the one actually written: a picture kept as it is is named by what its bytes are,
// which is known only once they are read. A read-only file gives message 415 and the folder
// dialog again; an existing file the overwrite question: OK replaces it and every later file
// unasked, No shows the folder dialog again, Cancel ends the command. A folder chosen again
// holds from the picture being settled on (for that picture only the folder changes: its name
// is already fixed) and asks again about existing files. Pictures written before stay.
class CSaveTargetCheck {
public:
    // Runs the command's folder dialog again: the folder chosen (ending with "/"), or nothing
    // when it was not answered with OK.
    using ChooseAgain = std::function<std::optional<std::string>()>;

    // replaceExisting: the user has already agreed to replace existing files in this folder.
    // questionByName: the question names the file alone, not its whole path.
    CSaveTargetCheck(std::string folder, bool replaceExisting, ChooseAgain chooseAgain, bool questionByName = false);

    // The path that name is written under, settled; empty when the command ends (nothing may
    // be written then).
    std::string Settle(const std::string& name);

    const std::string& Folder() const { return m_folder; }
    bool ReplacesExisting() const { return m_bReplaceExisting; }

private:
    std::string m_folder;
    bool m_bReplaceExisting;
    ChooseAgain m_chooseAgain;
    bool m_bQuestionByName;
};
