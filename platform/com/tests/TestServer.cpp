// A small in-process server for the tests of creation and registration: a counter class
// with a versioned ProgID (so it is also registered under a version-independent one with
// CurVer) and a plain class, with a type library and resources; classes whose construction or
// class object fails in each way there is; and, where ZEL_TEST_SERVER_FAILS is set in its
// process ("memory", "words" or "record"), entry points that meet such a failure.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "automation/ErrorRecord.h"
#include "com/ClassFactory.h"
#include "com/ComObject.h"
#include "com/InprocServer.h"
#include "com/Resource.h"
#include "tests/TestServerInterfaces.h"

namespace {

using namespace zel;

class Counter : public ComObject<Counter, ITestCounter> {
public:
    std::int32_t Next() override { return ++n_; }
    std::int32_t Live() override { return static_cast<std::int32_t>(Module::lockCount()); }

private:
    std::int32_t n_ = 0;
};

class Plain : public ComObject<Plain, ITestCounter> {
public:
    std::int32_t Next() override { return -1; }
    std::int32_t Live() override { return static_cast<std::int32_t>(Module::lockCount()); }
};

// Its construction fails with an error of its own, as a component's initialisation does.
class Refusing : public ComObject<Refusing, ITestCounter> {
public:
    Refusing() { throw ErrorRecord(2101, "Refusing.Class_Initialize!", "No camera was found."); }
    std::int32_t Next() override { return 0; }
    std::int32_t Live() override { return 0; }
};

// Its construction fails with an exception that is no error record.
class Broken : public ComObject<Broken, ITestCounter> {
public:
    Broken() { throw std::runtime_error("broken"); }
    std::int32_t Next() override { return 0; }
    std::int32_t Live() override { return 0; }
};

// Its construction runs out of memory.
class Starved : public ComObject<Starved, ITestCounter> {
public:
    Starved() { throw std::bad_alloc(); }
    std::int32_t Next() override { return 0; }
    std::int32_t Live() override { return 0; }
};

// Its construction fails with something of no exception class.
class Strange : public ComObject<Strange, ITestCounter> {
public:
    Strange() { throw 42; }
    std::int32_t Next() override { return 0; }
    std::int32_t Live() override { return 0; }
};

HRESULT noFactoryForMemory(const Guid&, void**) { throw std::bad_alloc(); }
HRESULT noFactoryInWords(const Guid&, void**) { throw std::runtime_error("the class table is gone"); }

const TypeLibrary& library()
{
    static const TypeLibrary lib = [] {
        TypeLibrary l;
        l.name = "ZelComTest";
        l.guid = testserver::kLibraryId;
        l.major = 2;
        l.minor = 1;
        l.helpString = "Component layer test server";
        TypeLibrary::Type iface;
        iface.name = "ITestCounter";
        iface.kind = TypeLibrary::Kind::Interface;
        iface.guid = ITestCounter::iid;
        iface.major = 1;
        iface.flags = TypeLibrary::Dual | TypeLibrary::OleAutomation;
        iface.base = "IUnknown";
        iface.members.push_back({"Next", 0x60030000, TypeLibrary::Invoke::Method, {}, {VT_I4, {}}});
        iface.members.push_back({"Live", 0x68030000, TypeLibrary::Invoke::Get, {}, {VT_I4, {}}});
        l.types.push_back(iface);
        TypeLibrary::Type alias;
        alias.name = "ITestCounter___v0";
        alias.kind = TypeLibrary::Kind::Alias;
        alias.guid = ITestCounter::earlierIids[0];
        alias.flags = TypeLibrary::Hidden;
        alias.aliasOf = "ITestCounter";
        l.types.push_back(alias);
        return l;
    }();
    return lib;
}

const CoClassEntry classes[] = {
    {testserver::kCounterClsid, "Counter", "ZelComTest.Counter.2", "ZelComTest.Counter",
     &ClassFactory<Counter>::get},
    {testserver::kPlainClsid, "Plain", "ZelComTest.Plain", "", &ClassFactory<Plain>::get},
    {testserver::kRefusingClsid, "Refusing", "ZelComTest.Refusing", "", &ClassFactory<Refusing>::get},
    {testserver::kBrokenClsid, "Broken", "ZelComTest.Broken", "", &ClassFactory<Broken>::get},
    {testserver::kStarvedClsid, "Starved", "ZelComTest.Starved", "", &ClassFactory<Starved>::get},
    {testserver::kStrangeClsid, "Strange", "ZelComTest.Strange", "", &ClassFactory<Strange>::get},
    {testserver::kNoFactoryMemoryClsid, "NoFactoryMemory", "ZelComTest.NoFactoryMemory", "", &noFactoryForMemory},
    {testserver::kNoFactoryWordsClsid, "NoFactoryWords", "ZelComTest.NoFactoryWords", "", &noFactoryInWords},
};

const InprocServer& server()
{
    static const InprocServer s(classes, &library());
    return s;
}

constexpr Guid counterIds[] = {ITestCounter::earlierIids[0], ITestCounter::iid};
constexpr auto counterIdList = Resource::interfaceIdList(counterIds);
constexpr char versionStrings[] = "CompanyName=Vellmar\nFileVersion=2.01.0003\n";

const Resource resources[] = {
    {"_IID_COUNTER", 1, counterIdList.data(), counterIdList.size()},
    {kVersionResource, 1, reinterpret_cast<const std::uint8_t*>(versionStrings),
     sizeof versionStrings - 1},
    {},
};

}  // namespace

namespace {

// The server, unless the test's switch makes the entry point fail first.
const InprocServer& served()
{
    if (const char* how = std::getenv("ZEL_TEST_SERVER_FAILS")) {
        if (std::strcmp(how, "memory") == 0)
            throw std::bad_alloc();
        if (std::strcmp(how, "words") == 0)
            throw std::runtime_error("the registry went away");
        if (std::strcmp(how, "record") == 0)
            throw ErrorRecord(5, "TestServer", "Access is denied");
    }
    return server();
}

}  // namespace

ZEL_INPROC_SERVER(served(), resources)
