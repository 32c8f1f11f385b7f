#pragma once

#include <functional>
#include <vector>

#include "Win32/CCmdUI.h"

// The two kinds of command messages: the command itself and its update query.
enum CommandCode { CN_COMMAND = 0, CN_UPDATE_COMMAND_UI = 1 };

// An object with a command map: entries of command numbers with a command handler, an update
// handler, or both, in the order they were added. Routing objects (frames) pass a command on
// to the next target when a target does not handle it.
class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;

    // CN_COMMAND: runs the command handler of id; CN_UPDATE_COMMAND_UI: runs the update
    // handler of id with ui. True when this target (or one it routes to) handled it.
    virtual BOOL OnCmdMsg(UINT id, int code, CCmdUI* ui);
    // True when this target (or one it routes to) has a command handler for id.
    virtual BOOL HasCommandHandler(UINT id) const;

    // The map, whole and in order (command numbers with their kinds), for inspection.
    struct Entry {
        UINT id;
        std::function<void()> onCommand;
        std::function<void(CCmdUI*)> onUpdate;
    };
    const std::vector<Entry>& CommandMap() const { return m_commandMap; }

protected:
    void OnCommand(UINT id, std::function<void()> handler);
    void OnUpdateCommand(UINT id, std::function<void(CCmdUI*)> handler);

private:
    Entry& EntryOf(UINT id);
    std::vector<Entry> m_commandMap;
};
