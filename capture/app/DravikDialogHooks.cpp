/*
 * Keeps one hook per command number in a map made on first use, so hooks can be registered during
 * static initialisation; registering a command again replaces its hook.
 */
#include "app/DravikDialogHooks.h"

#include <map>

namespace dravik {
namespace {
std::map<int, DialogHook>& Hooks() {
    static std::map<int, DialogHook> hooks;
    return hooks;
}
}  // namespace

void SetDialogHook(int command, DialogHook hook) {
    if (hook)
        Hooks()[command] = std::move(hook);
    else
        Hooks().erase(command);
}

bool HasDialogHook(int command) { return Hooks().count(command) != 0; }

bool RunDialogHook(int command, CKorTakeView& view) {
    auto it = Hooks().find(command);
    if (it == Hooks().end()) return false;
    DialogHook hook = it->second;  // a hook may replace itself while it runs
    hook(view);
    return true;
}

}  // namespace dravik
