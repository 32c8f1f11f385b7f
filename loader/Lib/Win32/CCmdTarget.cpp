/*
 * Registers command handlers by id and dispatches messages to them. Registration goes through
 * EntryOf, which finds or adds the id's entry, so registering again replaces the earlier handler
 * of that kind.
 */
#include "Win32/CCmdTarget.h"

CCmdTarget::Entry& CCmdTarget::EntryOf(UINT id)
{
    for (Entry& e : m_commandMap)
        if (e.id == id)
            return e;
    m_commandMap.push_back(Entry{id, {}, {}});
    return m_commandMap.back();
}

void CCmdTarget::OnCommand(UINT id, std::function<void()> handler)
{
    EntryOf(id).onCommand = std::move(handler);
}

void CCmdTarget::OnUpdateCommand(UINT id, std::function<void(CCmdUI*)> handler)
{
    EntryOf(id).onUpdate = std::move(handler);
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, CCmdUI* ui)
{
    for (const Entry& e : m_commandMap) {
        if (e.id != id)
            continue;
        // An entry lacking the requested handler does not end the search; FALSE tells the caller
        // that nothing ran.
        if (code == CN_COMMAND && e.onCommand) {
            e.onCommand();
            return TRUE;
        }
        if (code == CN_UPDATE_COMMAND_UI && e.onUpdate && ui) {
            e.onUpdate(ui);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::HasCommandHandler(UINT id) const
{
    for (const Entry& e : m_commandMap)
        if (e.id == id && e.onCommand)
            return TRUE;
    return FALSE;
}
