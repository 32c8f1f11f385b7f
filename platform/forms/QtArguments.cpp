#include "QtArguments.h"

#include <cstring>
#include <string_view>

namespace zel::forms {

namespace {

enum class Value {
    None,      // a switch
    Needed,    // taken only with the argument after it
    Optional,  // taken with the argument after it, or alone as the last argument
};

struct Option {
    const char* name;  // without the dash
    int round;         // 1 to 4, as the header says
    Value value;
    bool xOnly;        // taken out by the X platform only
    bool joined;       // also written "-name=value"
};

// Qt's options, as the Qt the suite is built with takes them.
constexpr Option kOptions[] = {
    {"platformpluginpath", 1, Value::Optional, false, false},
    {"platform", 1, Value::Optional, false, false},
    {"platformtheme", 1, Value::Optional, false, false},
    {"qwindowgeometry", 1, Value::Optional, false, false},
    {"qwindowtitle", 1, Value::Optional, false, false},
    {"qwindowicon", 1, Value::Optional, false, false},
    {"geometry", 1, Value::Optional, true, false},
    {"title", 1, Value::Optional, true, false},
    {"icon", 1, Value::Optional, true, false},
    {"display", 2, Value::Needed, true, false},
    {"name", 2, Value::Needed, true, false},
    {"visual", 2, Value::Needed, true, false},
    {"nograb", 2, Value::None, true, false},
    {"dograb", 2, Value::None, true, false},
    {"plugin", 3, Value::Optional, false, false},
    {"style", 3, Value::Needed, false, true},
    {"session", 3, Value::Needed, false, false},
    {"qmljsdebugger", 3, Value::Needed, false, true},
    {"reverse", 3, Value::None, false, false},
    {"testability", 3, Value::None, false, false},
    {"stylesheet", 4, Value::Needed, false, true},
    {"widgetcount", 4, Value::None, false, false},
    {"qdevel", 4, Value::None, false, false},
};

// An argument as the rounds go over it: its place in argv, and the option that took it.
struct Token {
    int at;
    const Option* takenBy = nullptr;
    bool isValue = false;  // the value of the option that took it
};

// The option of this round an argument names, and whether it holds its value after "=".
const Option* optionOf(const char* argument, int round, bool& joined)
{
    joined = false;
    if (argument == nullptr || argument[0] != '-')
        return nullptr;
    std::string_view name(argument + 1);
    if (!name.empty() && name.front() == '-')
        name.remove_prefix(1);
    for (const Option& o : kOptions) {
        if (o.round != round)
            continue;
        if (name == o.name)
            return &o;
        if (o.joined && name.size() > std::strlen(o.name) && name.substr(0, std::strlen(o.name)) == o.name &&
            name[std::strlen(o.name)] == '=') {
            joined = true;
            return &o;
        }
    }
    return nullptr;
}

// Goes over argv in Qt's rounds: every argument with the option that took it, if any.
std::vector<Token> rounds(int argc, char** argv, QtArguments* read)
{
    std::vector<Token> all;
    for (int i = 1; i < argc; ++i)
        all.push_back({i});
    for (int round = 1; round <= 4; ++round) {
        // What the rounds before left, in order.
        std::vector<Token*> left;
        for (Token& t : all)
            if (t.takenBy == nullptr)
                left.push_back(&t);
        for (std::size_t i = 0; i < left.size(); ++i) {
            bool joined = false;
            const Option* o = optionOf(argv[left[i]->at], round, joined);
            if (o == nullptr)
                continue;
            const bool hasNext = i + 1 < left.size();
            if (o->value == Value::Needed && !joined && !hasNext)
                continue;
            left[i]->takenBy = o;
            const char* value = nullptr;
            if (o->value != Value::None && !joined && hasNext) {
                ++i;
                left[i]->takenBy = o;
                left[i]->isValue = true;
                value = argv[left[i]->at];
            }
            if (read != nullptr && value != nullptr) {
                if (std::strcmp(o->name, "platform") == 0)
                    read->platform = value;
                else if (std::strcmp(o->name, "display") == 0)
                    read->display = value;
                else if (std::strcmp(o->name, "platformpluginpath") == 0)
                    read->pluginFolder = value;
            }
        }
    }
    return all;
}

}  // namespace

QtArguments readQtArguments(int argc, char** argv)
{
    QtArguments read;
    for (const Token& t : rounds(argc, argv, &read))
        if (t.takenBy == nullptr)
            read.program.emplace_back(argv[t.at] != nullptr ? argv[t.at] : "");
    return read;
}

void offscreenArguments(int& argc, char** argv)
{
    static char offscreen[] = "offscreen";
    if (argc < 1)
        return;
    const std::vector<Token> all = rounds(argc, argv, nullptr);
    int kept = 1;
    for (const Token& t : all) {
        if (t.takenBy != nullptr && t.takenBy->xOnly)
            continue;
        argv[kept] = t.isValue && std::strcmp(t.takenBy->name, "platform") == 0 ? offscreen : argv[t.at];
        ++kept;
    }
    // argv ends with a null pointer, as the program got it.
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
}

}  // namespace zel::forms
