// A separate process that saves settings in a loop, for the tests of several processes
// using the store at once. Usage:
//   zelreg_settings_writer loop ID ROUNDS   waits for one byte on standard input, then saves
//                                           its own key and the shared key ROUNDS times
//   zelreg_settings_writer saves VALUES     saves VALUES settings of one key again and again,
//                                           printing "S n" before and "D n" after save n
// The store is $ZEL_REGISTRY. Any error is printed and ends the process with status 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/Settings.h"

using namespace zel;

namespace {

int Loop(const std::string& id, int rounds) {
    char go;
    if (read(0, &go, 1) != 1) return 2;
    for (int i = 0; i < rounds; ++i) {
        auto own = makeObject<Settings>();
        own->Load("HKEY_CURRENT_USER", "Software\\Stress\\" + id);
        own->get_Item("Counter", 0)->put_Value(Variant(i));
        own->get_Item("Text")->put_Value(Variant(id + "-" + std::to_string(i)));
        own->get_Item("i" + std::to_string(i), i);
        own->Save();

        auto shared = makeObject<Settings>();
        shared->Load("HKEY_CURRENT_USER", "Software\\Stress\\Shared");
        shared->get_Item(id + "_" + std::to_string(i), i);
        shared->get_Item("Last")->put_Value(Variant(id));
        shared->Save();
    }
    return 0;
}

int Saves(int values) {
    auto s = makeObject<Settings>();
    s->Load("HKEY_CURRENT_USER", "Software\\Killed");
    for (int n = 1; n < 1000000; ++n) {
        for (int v = 0; v < values; ++v) s->get_Item("v" + std::to_string(v))->put_Value(Variant(n));
        std::printf("S %d\n", n);
        std::fflush(stdout);
        s->Save();
        std::printf("D %d\n", n);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "loop" && argc == 4) return Loop(argv[2], std::atoi(argv[3]));
        if (mode == "saves" && argc == 3) return Saves(std::atoi(argv[2]));
        std::fprintf(stderr, "usage: zelreg_settings_writer loop ID ROUNDS | saves VALUES\n");
        return 2;
    } catch (const ErrorRecord& e) {
        std::fprintf(stderr, "error %d (%s): %s\n", e.number(), e.source().c_str(), e.description().c_str());
        return 1;
    }
}
