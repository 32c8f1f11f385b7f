// Every program of the suite that opens the settings store, started as a user starts it where
// no window can be seen and nobody answers (offscreen, no scripted answers), on a store that
// must be refused: a damaged store, another program's database, a store with a key without a
// name. Each program names the store with its reason (one line on standard error) and either
// ends or goes on without saving settings, saying so; the file stays byte for byte as it was,
// with no -wal or -shm file beside it.
#include <gtest/gtest.h>

#include "RefusedStores.h"
#include "StorePrograms.h"

using namespace zel::storetest;

namespace {

TEST(RefusedStorePrograms, EveryProgramNamesTheStoreAndLeavesItByteForByte) {
    const std::set<std::string> kinds = {"AnotherProgramsDatabase", "DamagedPage", "KeyWithoutName"};
    for (const auto& store : RefusedStores())
        if (kinds.count(store.name)) ExpectEveryProgramRefuses(store.name, store.make, store.reason, true);
}

}  // namespace
