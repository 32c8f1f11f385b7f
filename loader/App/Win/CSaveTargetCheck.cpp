/*
 * Tries folder plus name in a loop until the path is free, may be replaced, or the user gives up.
 * The folder and the agreement to replace are kept between calls, so an answer given for one
 * picture also governs the next.
 */
#include "CSaveTargetCheck.h"

#include <QFileInfo>
#include <utility>

#include "COverwriteDlg.h"
#include "PictureHelpers.h"
#include "Util.h"
#include "Win32/AfxFormat.h"
#include "Win32/CResourceLibrary.h"

CSaveTargetCheck::CSaveTargetCheck(std::string folder, bool replaceExisting, ChooseAgain chooseAgain,
                                   bool questionByName)
    : m_folder(std::move(folder)),
      m_bReplaceExisting(replaceExisting),
      m_chooseAgain(std::move(chooseAgain)),
      m_bQuestionByName(questionByName)
{
}

std::string CSaveTargetCheck::Settle(const std::string& name)
{
    // Another folder, chosen again; false when the command ends.
    auto chooseAgain = [this]() {
        std::optional<std::string> folder = m_chooseAgain ? m_chooseAgain() : std::nullopt;
        if (!folder)
            return false;
        m_folder = *folder;
        m_bReplaceExisting = false;
        return true;
    };
    for (;;) {
        const std::string path = m_folder + name;
        if (!QFileInfo::exists(QString::fromStdString(path)))
            return path;
        // Tested before the agreement to replace, so "replace all" does not cover a read-only
        // file. With folder "/a/" and name "x.jpg", choosing "/b/" makes the next turn test
        // "/b/x.jpg" from the start.
        if (IsReadOnlyForSave(path)) {
            ShowMessageArg(415, path);
            if (!chooseAgain())
                return std::string();
            continue;
        }
        if (m_bReplaceExisting)
            return path;
        COverwriteDlg ask;
        ask.m_strMessage = AfxFormatString1(AfxLoadString(304), m_bQuestionByName ? name : path);
        const int answer = ask.DoModal();
        if (answer == 7) {
            if (!chooseAgain())
                return std::string();
            continue;
        }
        if (answer != 1)
            return std::string();
        m_bReplaceExisting = true;
        return path;
    }
}
